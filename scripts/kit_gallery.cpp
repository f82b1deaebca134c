// A shell window showing every widget the kit styles, for looking at the
// themes: kit_gallery [--dark] [--drawer]. Built on demand: cmake --build
// build --target kit_gallery, then run build/scripts/kit_gallery.
#include "kit/AppShell.h"
#include "kit/ChoiceViewCombo.h"
#include "kit/DrawerHost.h"
#include "kit/SidebarWidget.h"
#include "kit/ThemeManager.h"
#include "kit/TitleBar.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Panelcraft;

namespace {

// Sets the dynamic "role" property on a widget and hands the same pointer back, so a widget can be
// built, tagged and passed to a layout in one expression. Typing the result as W keeps the
// caller's concrete type, such as QPushButton* or QLabel*, for later setters.
template <typename W>
W *withRole(W *widget, const char *role)
{
    widget->setProperty("role", QLatin1String(role));
    return widget;
}

// One row with every push-button variant side by side: the plain default, three role-tagged
// buttons, one with the boolean "danger" property, a flat one and a disabled one. The row itself
// is tagged "bare" and has zero margins, so its buttons line up with the edges of the grid cells
// below.
QWidget *buttonsRow()
{
    auto *row = withRole(new QWidget, "bare");
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QPushButton(QStringLiteral("开始听写")));
    layout->addWidget(withRole(new QPushButton(QStringLiteral("选择图片")), "secondary"));
    layout->addWidget(withRole(new QPushButton(QStringLiteral("生成练习卷")), "primaryLarge"));
    layout->addWidget(withRole(new QPushButton(QStringLiteral("删除课文")), "dangerOutline"));
    auto *danger = new QPushButton(QStringLiteral("清空"));
    danger->setProperty("danger", true);
    layout->addWidget(danger);
    auto *flat = new QPushButton(QStringLiteral("取消"));
    flat->setFlat(true);
    layout->addWidget(flat);
    auto *disabled = new QPushButton(QStringLiteral("已停用"));
    disabled->setEnabled(false);
    layout->addWidget(disabled);
    // The trailing stretch takes the spare width, so the buttons keep their natural sizes and
    // gather on the left instead of being spread across the row.
    layout->addStretch(1);
    return row;
}

// A group box whose form shows text inputs in three states (filled, empty with only a placeholder,
// disabled), then a spin box, a plain QComboBox and the kit's ChoiceViewCombo. The two combos sit
// one above the other so that their looks can be compared directly.
QWidget *inputsCard()
{
    auto *card = new QGroupBox(QStringLiteral("课文信息"));
    auto *form = new QFormLayout(card);
    auto *name = new QLineEdit(QStringLiteral("第一课 秋天"));
    form->addRow(QStringLiteral("名称"), name);
    auto *empty = new QLineEdit;
    empty->setPlaceholderText(QStringLiteral("课文标题"));
    form->addRow(QStringLiteral("标题"), empty);
    auto *off = new QLineEdit(QStringLiteral("不可编辑"));
    off->setEnabled(false);
    form->addRow(QStringLiteral("停用"), off);
    auto *count = new QSpinBox;
    // The range must be set before the value: a spin box clamps setValue to its current range, so
    // 20 is accepted only once the range 1–50 is in place.
    count->setRange(1, 50);
    count->setValue(20);
    form->addRow(QStringLiteral("题数"), count);
    auto *combo = new QComboBox;
    combo->addItems({QStringLiteral("一年级上册"), QStringLiteral("一年级下册"), QStringLiteral("二年级上册")});
    form->addRow(QStringLiteral("书本"), combo);
    auto *choice = new ChoiceViewCombo;
    // Each item pairs the label shown in the list with a data string carried alongside it.
    choice->addItem(QStringLiteral("填空题"), QStringLiteral("fill"));
    choice->addItem(QStringLiteral("看拼音写词语"), QStringLiteral("pinyin"));
    form->addRow(QStringLiteral("题型"), choice);
    auto *text = new QPlainTextEdit(QStringLiteral("秋天来了，天气凉了。一片片黄叶从树上落下来。"));
    // Capped at 70 pixels so that the multi-line editor does not stretch the form and push the
    // card taller than its neighbours.
    text->setMaximumHeight(70);
    form->addRow(QStringLiteral("课文"), text);
    return card;
}

// A frame tagged "card" with a title label and every check-box state: checked, partially checked,
// unchecked, disabled, and one tagged "meta". Below these come two radio buttons, a slider and a
// progress bar.
QWidget *choicesCard()
{
    auto *card = withRole(new QFrame, "card");
    auto *layout = new QVBoxLayout(card);
    layout->addWidget(withRole(new QLabel(QStringLiteral("练习设置")), "cardTitle"));
    auto *checked = new QCheckBox(QStringLiteral("包含识字表"));
    checked->setChecked(true);
    layout->addWidget(checked);
    auto *partial = new QCheckBox(QStringLiteral("部分单元"));
    // The box is made tristate before it is given the partial state, so that the third state is
    // part of its cycle when it is clicked.
    partial->setTristate(true);
    partial->setCheckState(Qt::PartiallyChecked);
    layout->addWidget(partial);
    layout->addWidget(new QCheckBox(QStringLiteral("打乱顺序")));
    auto *disabled = new QCheckBox(QStringLiteral("停用的选项"));
    disabled->setEnabled(false);
    layout->addWidget(disabled);
    layout->addWidget(withRole(new QCheckBox(QStringLiteral("显示拼音（小字）")), "meta"));
    // Both radio buttons have the same parent card, so Qt's auto-exclusivity lets only one be
    // checked at a time. The first starts checked so that the checked and unchecked looks both
    // show.
    auto *radio = new QRadioButton(QStringLiteral("按单元"));
    radio->setChecked(true);
    layout->addWidget(radio);
    layout->addWidget(new QRadioButton(QStringLiteral("按课文")));
    auto *slider = new QSlider(Qt::Horizontal);
    // 60 lies within the slider's default range of 0–99, and 45 within the progress bar's default
    // of 0–100. Neither widget has a range set here.
    slider->setValue(60);
    layout->addWidget(slider);
    auto *progress = new QProgressBar;
    progress->setValue(45);
    layout->addWidget(progress);
    return card;
}

// A card with one label for each text role. Every label in the loop prints its own role name after
// a sample phrase, so each look on screen can be matched to the role that produced it.
QWidget *labelsCard()
{
    auto *card = withRole(new QFrame, "card");
    auto *layout = new QVBoxLayout(card);
    layout->addWidget(withRole(new QLabel(QStringLiteral("墨笺学伴")), "appTitle"));
    layout->addWidget(withRole(new QLabel(QStringLiteral("页面标题 pageHeading")), "pageHeading"));
    layout->addWidget(withRole(new QLabel(QStringLiteral("卡片标题 cardTitle")), "cardTitle"));
    layout->addWidget(withRole(new QLabel(QStringLiteral("分节标题 sectionTitle")), "sectionTitle"));
    // Each role string is used twice: once as the visible suffix and once as the property value.
    for (const char *role : {"metaSecondary", "metaMuted", "bodyPrimary", "bodySecondary", "muted",
                             "meta", "index", "tileTitle", "statusLabel", "danger"})
        layout->addWidget(withRole(new QLabel(QStringLiteral("秋天的雨 · %1").arg(QLatin1String(role))), role));
    // A status label that also carries "error", so the role and the flag can be seen together. The
    // hint and success labels carry only their boolean property and no role.
    auto *error = withRole(new QLabel(QStringLiteral("加载失败：网络不可用")), "statusLabel");
    error->setProperty("error", true);
    layout->addWidget(error);
    auto *hint = new QLabel(QStringLiteral("提示：双击课文打开"));
    hint->setProperty("hint", true);
    layout->addWidget(hint);
    auto *success = new QLabel(QStringLiteral("已保存"));
    success->setProperty("success", true);
    layout->addWidget(success);
    layout->addStretch(1);
    return card;
}

// Tabs holding a list, a tree and a table, to show how item views, their headers and their
// selection look under the theme.
QWidget *viewsTabs()
{
    auto *tabs = new QTabWidget;
    auto *list = new QListWidget;
    // Thirty long rows are enough to overflow the list, so its scroll bar shows. Row 2, the third
    // row, is made current so that the selected look appears without any clicking.
    for (int i = 1; i <= 30; ++i)
        list->addItem(QStringLiteral("第%1单元 我们的校园生活与秋天的故事").arg(i));
    list->setCurrentRow(2);
    tabs->addTab(list, QStringLiteral("单元"));
    auto *tree = new QTreeWidget;
    tree->setHeaderLabels({QStringLiteral("书本 / 单元 / 课文"), QStringLiteral("写字表")});
    // Three nested levels (book, unit, lesson). Only the innermost item fills the second column,
    // and expandAll opens every level at start.
    auto *book = new QTreeWidgetItem(tree, {QStringLiteral("一年级上册")});
    auto *unit = new QTreeWidgetItem(book, {QStringLiteral("第一单元")});
    new QTreeWidgetItem(unit, {QStringLiteral("秋天"), QStringLiteral("了 子 人 大")});
    tree->expandAll();
    tabs->addTab(tree, QStringLiteral("书本"));
    // A table of 6 × 3 empty cells. Alternating row colours are switched on so both row shades
    // show even with no data in the cells, and the last column stretches to fill the width.
    auto *table = new QTableWidget(6, 3);
    table->setAlternatingRowColors(true);
    table->setHorizontalHeaderLabels({QStringLiteral("字"), QStringLiteral("拼音"), QStringLiteral("组词")});
    table->horizontalHeader()->setStretchLastSection(true);
    tabs->addTab(table, QStringLiteral("字表"));
    return tabs;
}

// Places the sections on a three-column grid inside a scroll area. The heading and the button row
// span all three columns, the labels card spans rows 2 and 3 in the last column, and the tabs fill
// row 3 under the first two columns.
QWidget *galleryPage()
{
    auto *content = withRole(new QWidget, "page");
    auto *grid = new QGridLayout(content);
    grid->setContentsMargins(24, 16, 24, 24);
    grid->setSpacing(16);
    grid->addWidget(withRole(new QLabel(QStringLiteral("组件一览")), "pageHeading"), 0, 0, 1, 3);
    grid->addWidget(buttonsRow(), 1, 0, 1, 3);
    grid->addWidget(inputsCard(), 2, 0);
    grid->addWidget(choicesCard(), 2, 1);
    grid->addWidget(labelsCard(), 2, 2, 2, 1);
    grid->addWidget(viewsTabs(), 3, 0, 1, 2);
    // Row 3 takes all the extra height, so the tabs grow with the window while the rows above keep
    // their natural heights.
    grid->setRowStretch(3, 1);

    auto *scroll = new QScrollArea;
    // With widgetResizable set, the page follows the viewport's size and scroll bars appear only
    // when the window is smaller than the page's minimum size.
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    return scroll;
}

} // namespace

// Builds the gallery shell. "--dark" picks the dark theme instead of the light one, and "--drawer"
// opens the drawer once the window is showing.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The theme is installed on the application before any widget is created, and the mode is
    // chosen from the command-line arguments right after.
    ThemeManager *theme = ThemeManager::instance();
    theme->install(&app);
    const QStringList args = app.arguments();
    theme->setTheme(args.contains(QStringLiteral("--dark")) ? ThemeMode::Dark : ThemeMode::Light);

    ShellOptions options;
    options.initialSize = QSize(1180, 780);
    options.showDrawerToggle = true;
    options.pagesInSidebar = true;
    AppShell shell(options);
    shell.setWindowTitle(QStringLiteral("Panelcraft"));
    shell.titleBar()->setTitle(QStringLiteral("组件一览"));
    shell.addPage(galleryPage(), QStringLiteral("组件一览"));
    // A second, empty page, so that switching pages in the sidebar can be tried.
    shell.addPage(withRole(new QWidget, "page"), QStringLiteral("空白页"));
    shell.initDrawer();
    shell.sidebar()->setTitle(QStringLiteral("墨笺学伴"));
    shell.show();
    // Opened only after show(), once the shell is on screen.
    if (args.contains(QStringLiteral("--drawer")))
        shell.setDrawerOpen(true);
    return app.exec();
}
