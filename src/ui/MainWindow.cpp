#include "ui/MainWindow.h"

#include "app/context/AppContext.h"
#include "kit/AppIcon.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace bw {

MainWindow::MainWindow(AppContext *context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QCoreApplication::applicationName());
    setWindowIcon(Panelcraft::appIcon());
    resize(960, 640);

    auto *layout = new QVBoxLayout(this);
    auto *welcome = new QLabel(QStringLiteral("欢迎使用墨笺学伴"), this);
    welcome->setObjectName(QStringLiteral("welcomeLabel"));
    welcome->setAlignment(Qt::AlignCenter);
    layout->addWidget(welcome);
}

} // namespace bw
