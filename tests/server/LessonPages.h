#pragma once

// Pictures of textbook lesson pages for the tests and benchmarks of the
// offline text recognition, drawn with the Noto CJK fonts (fonts-noto-cjk):
// a clean scan, a phone picture stored sideways with an EXIF orientation
// tag, and a photographed-looking picture (tilted, unevenly lit, blurred,
// noisy, JPEG). Drawing needs a QGuiApplication (the offscreen platform
// will do).
//
//   const bw::test::LessonPage lesson = bw::test::rainyPathLesson();
//   const QImage page = bw::test::renderLessonPage(lesson);
//   const QByteArray jpeg = bw::test::encodeForTest(bw::test::photographed(page), "jpeg", 80);

#include "TestImages.h" // encodeForTest

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

namespace bw::test {

struct LessonPage {
    QString heading;      // as printed, e.g. "1 雨后的小路"; empty on a following page
    QString pinyin;       // a pinyin line under the heading; may be empty
    QStringList paragraphs;
    QString readingChars; // the 识字表 row, e.g. "晶铺璃"; empty: no such section
    QString writingChars; // the 写字表 row
    int pageNumber = 0;
};

// A made-up first-grade lesson on one page, and the same lesson split over
// two pages.
LessonPage rainyPathLesson();
QList<LessonPage> rainyPathOverTwoPages();
QString rainyPathTitle();

// The page as printed: body text of about 32 pixels, the heading larger,
// paragraphs indented by two characters.
QImage renderLessonPage(const LessonPage &page);

// The page as a phone photographs it: on a desk, slightly turned and in
// perspective, lit from one side, soft and grainy. Deterministic.
QImage photographed(const QImage &page);

// A JPEG whose pixels are stored turned a quarter to the left, with the
// EXIF orientation (6) that tells viewers to turn it back.
QByteArray sidewaysJpegWithOrientation(const QImage &upright);

// "data:<mime>;base64,…"
QString dataUrl(const QByteArray &bytes, const QString &mimeType);

// 1 − (edit distance / length of expected), at least 0: the share of the
// expected characters read correctly.
double characterAccuracy(const QString &expected, const QString &read);

} // namespace bw::test
