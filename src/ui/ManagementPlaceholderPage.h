#pragma once

#include <QWidget>

namespace bw {

struct AppContext;

// Stands on page 2 of the main window until the book editor arrives. It
// offers what the window asks of the editor: whether edits are unsaved, and
// a reload after signing in.
class ManagementPlaceholderPage : public QWidget {
    Q_OBJECT
public:
    explicit ManagementPlaceholderPage(AppContext *context, QWidget *parent = nullptr);

    bool hasUnsavedChanges() const { return m_unsavedChanges; }
    void setUnsavedChanges(bool unsaved) { m_unsavedChanges = unsaved; }
    void reload() {}

private:
    bool m_unsavedChanges = false;
};

} // namespace bw
