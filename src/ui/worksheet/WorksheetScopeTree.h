#pragma once

#include "core/Textbook.h"
#include "worksheet/WorksheetTypes.h"

#include <QList>
#include <QString>

class QTreeWidget;
class QTreeWidgetItem;

namespace bw {

// The scope tree of the worksheet page: books, their units and lessons, each
// with a check box. A checked entry covers everything under it; an entry
// with some of its children checked shows as partially checked.

// Fills the tree with the books (unchecked, books expanded).
void fillScopeTree(QTreeWidget *tree, const QList<Book> &books);

// Checks the book with the given name, or the first book, with everything
// in it, and makes it the current item. Does nothing on an empty tree.
void selectDefaultBook(QTreeWidget *tree, const QString &bookName);

// After the user changed item's check state: gives its state to everything
// under it (unless it is partial) and recomputes the states above it.
void propagateCheckState(QTreeWidgetItem *item);

// The highest fully checked entries, in tree order.
QList<ScopeSelection> selectedScopes(const QTreeWidget *tree);

} // namespace bw
