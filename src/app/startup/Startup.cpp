#include "Startup.h"

#include "app/AppLogger.h"
#include "app/PinyinTable.h"
#include "app/SettingsStore.h"
#include "app/context/AppContext.h"
#include "core/AppError.h"
#include "kit/AppIcon.h"
#include "kit/ThemeManager.h"
#include "speech/ITtsService.h"
#include "ui/FirstPaint.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QLibraryInfo>
#include <QLocale>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QTranslator>

namespace bw {

namespace {

constexpr int kSpeechStartDelayMs = 1000;

} // namespace

void setApplicationIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Velmora"));
    QCoreApplication::setApplicationName(QStringLiteral("墨笺学伴"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    // The installed menu entry, so that desktops show the window with its
    // name and icon (Wayland's app id).
    QGuiApplication::setDesktopFileName(QStringLiteral("com.velmora.Brushwise"));
}

QString dataDirOverride(const QStringList &arguments)
{
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--data-dir"))
            return arguments.at(i + 1);
    }
    return {};
}

void installTheme(QApplication &app)
{
    Panelcraft::ThemeManager *theme = Panelcraft::ThemeManager::instance();
    theme->install(&app);
    theme->addStyleSheet(kAppStyleSheet);
}

Panelcraft::ThemeMode themeFromSetting(const QString &stored)
{
    return stored == QLatin1String("dark") ? Panelcraft::ThemeMode::Dark
                                           : Panelcraft::ThemeMode::Light;
}

QImage renderAppIcon(const QString &source)
{
    constexpr int kIconSize = 512;
    // The format named by the suffix, without probing: detecting it would
    // load every image plug-in at start.
    QImageReader reader(source, QFileInfo(source).suffix().toLatin1());
    reader.setAutoDetectImageFormat(false);
    QImage loaded = reader.read();
    // The shipped source is drawn at this size already: centred on the
    // transparent square it covers it exactly, so drawing it would change
    // nothing but the pixel format, which is converted in place.
    if (loaded.size() == QSize(kIconSize, kIconSize)) {
        loaded.convertTo(QImage::Format_ARGB32_Premultiplied);
        return loaded;
    }
    QImage icon(kIconSize, kIconSize, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    if (loaded.isNull())
        return icon;
    const QImage scaled =
        loaded.scaled(kIconSize, kIconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage((kIconSize - scaled.width()) / 2, (kIconSize - scaled.height()) / 2, scaled);
    return icon;
}

void installAppIcon(QWidget *window)
{
    Panelcraft::setAppIcon(renderAppIcon());
    QGuiApplication::setWindowIcon(Panelcraft::appIcon());
    if (window)
        window->setWindowIcon(Panelcraft::appIcon());
}

void logStartup(AppContext &context)
{
    context.logger->info(QStringLiteral("应用启动，数据目录：%1").arg(context.dataDir));
}

void loadPinyinTable(AppContext &context)
{
    if (!context.pinyin->isLoaded() && !context.pinyin->load())
        context.logger->error(QStringLiteral("拼音表加载失败"));
}

// A 1366 × 768 laptop, or high scaling, has less room than the window asks
// for: it opens inside the screen instead of running past its edges.
void fitToScreen(QWidget &window)
{
    const QScreen *screen = window.screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    window.resize(window.size().boundedTo(available.size()));
    QRect frame(QPoint(), window.size());
    frame.moveCenter(available.center());
    window.move(qMax(frame.left(), available.left()), qMax(frame.top(), available.top()));
}

bool installQtTranslations(QApplication &app)
{
    auto *translator = new QTranslator(&app);
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

int runBrushwise(QApplication &app)
{
    return runBrushwise(app, app.arguments());
}

int runBrushwise(QApplication &app, const QStringList &arguments)
{
    registerAppErrorMetaType();
    setApplicationIdentity();
    installTheme(app);
    installQtTranslations(app);

    std::unique_ptr<AppContext> context = AppContext::create(dataDirOverride(arguments));
    logStartup(*context);
    Panelcraft::ThemeManager::instance()->setTheme(themeFromSetting(context->settings->theme()));

    auto window = std::make_unique<MainWindow>(context.get());
    fitToScreen(*window);
    window->show();
    afterFirstPaint(window.get(), [window = window.get(), context = context.get()] {
        // Only the window system shows the icon (task bar, window list):
        // decoding and scaling it waits until the window is drawn.
        installAppIcon(window);
        loadPinyinTable(*context);
        // Connecting to the speech server (started on demand, seconds of
        // work in several processes) waits a moment longer, past the first
        // requests.
        QTimer::singleShot(kSpeechStartDelayMs, window,
                           [tts = context->tts.get()] { tts->prepare(); });
    });
    const int exitCode = app.exec();
    context->logger->info(QStringLiteral("应用退出，code=%1").arg(exitCode));

    window.reset();
    context.reset();
    return exitCode;
}

} // namespace bw
