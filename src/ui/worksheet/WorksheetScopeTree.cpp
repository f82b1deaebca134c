/*
 * Builds and reads the check-box tree of books, units and lessons that sets a worksheet's scope.
 * fillScopeTree creates the items and tags each with its book name, level and ids in custom data
 * roles. selectDefaultBook and propagateCheckState keep the check states consistent: a full state
 * is pushed down to descendants, and each ancestor's state is derived from its children.
 * selectedScopes walks the tree from the top and turns the highest checked items into
 * ScopeSelection values.
 */
#include "ui/worksheet/WorksheetScopeTree.h"

#include <QTreeWidget>

namespace bw {

namespace {

// Data roles on column 0. Every item carries its book name and level. Units also carry their id,
// and lessons carry both the unit id and their own, so a lesson selection can name its unit.
enum ScopeTreeRole {
    BookNameRole = Qt::UserRole,
    UnitIdRole = Qt::UserRole + 1,
    LessonIdRole = Qt::UserRole + 2,
    LevelRole = Qt::UserRole + 3, // 0 book, 1 unit, 2 lesson
};

QTreeWidgetItem *makeItem(const QString &text, const QString &bookName, int level)
{
    auto *item = new QTreeWidgetItem;
    item->setText(0, text);
    item->setData(0, BookNameRole, bookName);
    item->setData(0, LevelRole, level);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Unchecked);
    return item;
}

void setStateBelow(QTreeWidgetItem *item, Qt::CheckState state)
{
    for (int i = 0; i < item->childCount(); ++i) {
        QTreeWidgetItem *child = item->child(i);
        child->setCheckState(0, state);
        setStateBelow(child, state);
    }
}

// Checked only when every child is checked, and unchecked only when every child is unchecked; any
// mix, or any partial child, gives partial. For example, a unit with three lessons of which one is
// checked is partial.
Qt::CheckState stateFromChildren(const QTreeWidgetItem *item)
{
    int checked = 0;
    int unchecked = 0;
    for (int i = 0; i < item->childCount(); ++i) {
        switch (item->child(i)->checkState(0)) {
        case Qt::Checked: ++checked; break;
        case Qt::Unchecked: ++unchecked; break;
        case Qt::PartiallyChecked: break;
        }
    }
    if (checked == item->childCount())
        return Qt::Checked;
    if (unchecked == item->childCount())
        return Qt::Unchecked;
    return Qt::PartiallyChecked;
}

// Depth first. A checked item is taken whole and its subtree is not visited, so a fully checked
// book gives one selection rather than one per unit or lesson. Partial and unchecked items only
// pass the walk on to their children.
void collectSelections(const QTreeWidgetItem *item, QList<ScopeSelection> &out)
{
    if (item->checkState(0) == Qt::Checked) {
        const QString bookName = item->data(0, BookNameRole).toString();
        if (bookName.isEmpty())
            return;
        const int level = item->data(0, LevelRole).toInt();
        ScopeSelection selection{bookName, {}, {}};
        if (level >= 1)
            selection.unitId = item->data(0, UnitIdRole).toString();
        if (level == 2)
            selection.lessonId = item->data(0, LessonIdRole).toString();
        out.append(selection);
        return;
    }
    for (int i = 0; i < item->childCount(); ++i)
        collectSelections(item->child(i), out);
}

} // namespace

void fillScopeTree(QTreeWidget *tree, const QList<Book> &books)
{
    tree->clear();
    for (const Book &book : books) {
        QTreeWidgetItem *bookItem = makeItem(book.name, book.name, 0);
        for (const Unit &unit : book.units) {
            QTreeWidgetItem *unitItem = makeItem(unit.name, book.name, 1);
            unitItem->setData(0, UnitIdRole, unit.id);
            for (const Lesson &lesson : unit.lessons) {
                QTreeWidgetItem *lessonItem = makeItem(lesson.name, book.name, 2);
                lessonItem->setData(0, UnitIdRole, unit.id);
                lessonItem->setData(0, LessonIdRole, lesson.id);
                unitItem->addChild(lessonItem);
            }
            bookItem->addChild(unitItem);
        }
        tree->addTopLevelItem(bookItem);
        // Expanded only after being added, because expansion is a state the item holds within its
        // tree.
        bookItem->setExpanded(true);
    }
}

void selectDefaultBook(QTreeWidget *tree, const QString &bookName)
{
    if (tree->topLevelItemCount() == 0)
        return;
    QTreeWidgetItem *chosen = tree->topLevelItem(0);
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = tree->topLevelItem(i);
        // An empty name never matches, so the first book stays the choice.
        if (!bookName.isEmpty() && item->data(0, BookNameRole).toString() == bookName) {
            chosen = item;
            break;
        }
    }
    chosen->setCheckState(0, Qt::Checked);
    setStateBelow(chosen, Qt::Checked);
    tree->setCurrentItem(chosen);
}

void propagateCheckState(QTreeWidgetItem *item)
{
    const Qt::CheckState state = item->checkState(0);
    if (item->childCount() > 0 && state != Qt::PartiallyChecked)
        setStateBelow(item, state);
    // Each ancestor is recomputed from its own children, nearest first, so a change at a lesson
    // reaches its unit before its book. A state is written only where it differs.
    for (QTreeWidgetItem *parent = item->parent(); parent; parent = parent->parent()) {
        const Qt::CheckState derived = stateFromChildren(parent);
        if (parent->checkState(0) != derived)
            parent->setCheckState(0, derived);
    }
}

QList<ScopeSelection> selectedScopes(const QTreeWidget *tree)
{
    QList<ScopeSelection> selections;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        collectSelections(tree->topLevelItem(i), selections);
    return selections;
}

} // namespace bw
