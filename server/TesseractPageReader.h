#pragma once

#include "server/IPageReader.h"

#include <memory>

namespace tesseract {
class TessBaseAPI;
}

namespace bw::server {

// Reads Simplified Chinese pages with Tesseract (LSTM engine, chi_sim). The
// page is first measured and scaled so that its lines are about as tall as
// the model reads best; the picture is read as one block of text, binarised
// locally so that uneven light on a photographed page does not swallow text.
class TesseractPageReader final : public IPageReader {
public:
    ~TesseractPageReader() override;

    // Loads the model from tessdataFolder (empty: Tesseract's own folder).
    static Result<std::unique_ptr<TesseractPageReader>> create(const QString &tessdataFolder,
                                                               int pageTimeoutMs);

    Result<OcrPage> read(const QImage &greyPicture) override;

    static constexpr const char *kLanguage = "chi_sim";

private:
    explicit TesseractPageReader(int pageTimeoutMs);
    double scaleForReading(const QImage &picture);

    std::unique_ptr<tesseract::TessBaseAPI> m_api;
    int m_pageTimeoutMs;
};

} // namespace bw::server
