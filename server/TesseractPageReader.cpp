/*
 * Reads one greyscale page with a Tesseract engine that is set up once by create and reused for
 * each page. read converts the picture to 8-bit grey if needed, then scaleForReading runs a layout
 * pass to measure the text lines and picks a scale. The page is recognised under a deadline, and
 * its line boxes are mapped back to the unscaled picture. Tesseract's page state is cleared after
 * each page, so one reader can read pages one after another.
 */
#include "server/TesseractPageReader.h"

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <omp.h>

#include <algorithm>
#include <vector>

namespace bw::server {

namespace {

// The chi_sim model reads lines of about this height best; much larger
// characters fall apart into strokes, much smaller ones blur together.
constexpr int kBestLineHeight = 32;
// Bounds for the scale that the measured line height asks for, and for the longer side of the
// scaled picture.
constexpr double kMinScale = 0.25;
constexpr double kMaxScale = 2.5;
constexpr int kMaxScaledSide = 6000;

void setGreyImage(tesseract::TessBaseAPI &api, const QImage &picture)
{
    // The picture is passed as one byte per pixel, so it must be Format_Grayscale8; read converts
    // it before calling this.
    api.SetImage(picture.constBits(), picture.width(), picture.height(), 1, int(picture.bytesPerLine()));
    api.SetSourceResolution(300);
}

// Takes ownership of a string allocated with new[] and frees it after copying it into a QString; a
// null pointer gives an empty string.
QString takeText(char *text)
{
    const QString result = QString::fromUtf8(text);
    delete[] text;
    return result;
}

} // namespace

TesseractPageReader::TesseractPageReader(int pageTimeoutMs)
    : m_api(std::make_unique<tesseract::TessBaseAPI>()), m_pageTimeoutMs(pageTimeoutMs)
{
}

TesseractPageReader::~TesseractPageReader() = default;

Result<std::unique_ptr<TesseractPageReader>> TesseractPageReader::create(const QString &tessdataFolder,
                                                                         int pageTimeoutMs)
{
    using Created = Result<std::unique_ptr<TesseractPageReader>>;
    std::unique_ptr<TesseractPageReader> reader(new TesseractPageReader(pageTimeoutMs));
    // Tesseract's own diagnostics would go to standard error, one line per
    // page; the server reports problems itself.
    const std::vector<std::string> names{"debug_file"};
    const std::vector<std::string> values{"/dev/null"};
    const QByteArray folder = tessdataFolder.toLocal8Bit();
    // An empty folder passes nullptr, which lets Tesseract use its own default data path.
    if (reader->m_api->Init(folder.isEmpty() ? nullptr : folder.constData(), kLanguage,
                            tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false)
        != 0) {
        return Created::failure(
            {ErrorKind::NotFound,
             QStringLiteral("无法加载文字识别模型 %1（请安装 tesseract-ocr-chi-sim，或在配置项 ocr.tessdata 中指定其目录）")
                 .arg(QLatin1String(kLanguage))});
    }
    reader->m_api->SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
    reader->m_api->SetVariable("thresholding_method", "2"); // Sauvola: local thresholds
    reader->m_api->SetVariable("tessedit_do_invert", "0");  // pages are dark on light
    return Created::success(std::move(reader));
}

double TesseractPageReader::scaleForReading(const QImage &picture)
{
    setGreyImage(*m_api, picture);
    // The layout pass finds text lines without recognising them; this image stays set on the
    // engine and is reused by read when no scaling is needed.
    std::unique_ptr<tesseract::PageIterator> layout(m_api->AnalyseLayout());
    std::vector<int> heights;
    if (layout) {
        do {
            int left = 0, top = 0, right = 0, bottom = 0;
            if (layout->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
                heights.push_back(bottom - top);
        } while (layout->Next(tesseract::RIL_TEXTLINE));
    }
    if (heights.empty())
        return 1.0;
    // This takes the median line height, using the upper middle element when the count is even; a
    // median of 0 is raised to 1 so the division stays finite.
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    const int median = std::max(1, heights[heights.size() / 2]);
    // Example: with a median line height of 16, the scale is 32 / 16 = 2.0. On a picture whose
    // longer side is 4000, the 6000-pixel cap lowers it to 1.5. A median of 30 gives about 1.07,
    // which the 0.15 tolerance below turns into 1.0.
    double scale = std::clamp(double(kBestLineHeight) / median, kMinScale, kMaxScale);
    const int longer = std::max(picture.width(), picture.height());
    scale = std::min(scale, double(kMaxScaledSide) / longer);
    // Near the best height already: reading the picture as it is avoids a
    // resampling blur.
    return std::abs(scale - 1.0) < 0.15 ? 1.0 : scale;
}

Result<OcrPage> TesseractPageReader::read(const QImage &greyPicture)
{
    // Tesseract parallelises inside a line with OpenMP by default; with
    // several pages read at once that only makes the threads fight over the
    // cores, so this thread runs its parallel regions alone.
    omp_set_max_active_levels(0);

    const QImage picture = greyPicture.format() == QImage::Format_Grayscale8
                               ? greyPicture
                               : greyPicture.convertToFormat(QImage::Format_Grayscale8);
    OcrPage page;
    page.size = picture.size();
    // A null picture gives a successful, empty page without the engine being touched.
    if (picture.isNull())
        return Result<OcrPage>::success(page);

    const double scale = scaleForReading(picture);
    QImage scaled = picture;
    if (scale != 1.0) {
        scaled = picture.scaled(qRound(picture.width() * scale), qRound(picture.height() * scale),
                                Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // The scaled picture replaces the one set during measuring; when the scale is 1.0, the
        // picture already set is the one recognised.
        setGreyImage(*m_api, scaled);
    }

    tesseract::ETEXT_DESC monitor;
    monitor.set_deadline_msecs(m_pageTimeoutMs);
    const int status = m_api->Recognize(&monitor);
    page.incomplete = monitor.deadline_exceeded();
    // When the deadline is exceeded, the lines recognised so far are still returned, with the page
    // marked incomplete; only other failures return an error.
    if (status != 0 && !page.incomplete) {
        m_api->Clear();
        return Result<OcrPage>::failure({ErrorKind::Server, QStringLiteral("文字识别失败")});
    }

    std::unique_ptr<tesseract::ResultIterator> lines(m_api->GetIterator());
    if (lines && !lines->Empty(tesseract::RIL_TEXTLINE)) {
        do {
            OcrLine line;
            line.text = takeText(lines->GetUTF8Text(tesseract::RIL_TEXTLINE)).trimmed();
            // In a do-while loop, continue still runs the Next condition, so a blank line is
            // skipped without ending the loop.
            if (line.text.isEmpty())
                continue;
            int left = 0, top = 0, right = 0, bottom = 0;
            lines->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom);
            // Boxes are divided by the scale to map them back onto the original picture. The -1
            // turns Tesseract's exclusive right and bottom edges into QRect's inclusive corner.
            // Example: at scale 2, left 20 and right 220 become x 10 to 109, a width of 100.
            line.box = QRect(QPoint(qRound(left / scale), qRound(top / scale)),
                             QPoint(qRound(right / scale) - 1, qRound(bottom / scale) - 1));
            line.confidence = qRound(lines->Confidence(tesseract::RIL_TEXTLINE));
            page.lines.append(line);
        } while (lines->Next(tesseract::RIL_TEXTLINE));
    }
    // The iterator is released before Clear so that it does not outlive the results it reads.
    lines.reset();
    m_api->Clear();
    return Result<OcrPage>::success(page);
}

} // namespace bw::server
