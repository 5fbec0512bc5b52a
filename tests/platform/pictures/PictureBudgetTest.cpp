// The one picture decoder: which bytes it decodes, by which reader, and the budget all
// decoded pictures share.
#include "platform/pictures/PictureBudget.h"

#include "support/PictureFiles.h"
#include "support/ScriptedDialogs.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QImageReader>
#include <gtest/gtest.h>

using namespace zelto::pictures;

namespace {

const QColor Marker(0x12, 0xE4, 0x56);

} // namespace

// The four formats by their signature, whatever a name says; everything else, above all an
// SVG that would draw a local picture, is never handed to a reader.
TEST(PictureBudget, DecodesOnlyTheFourFormatsByTheirSignature)
{
    ASSERT_TRUE(QImageReader::supportedImageFormats().contains("svg")) << "the SVG plugin users have";
    const QString root = zelto::testing::tempDir();
    const QString local = root + QStringLiteral("/dossier-patient.png");
    zelto::testing::writeAll(local, zelto::testing::smallPicture(Marker, "PNG"));
    const QByteArray svg = zelto::testing::svgNaming(local);

    struct Case {
        const char *name;
        QByteArray bytes;
        QByteArray format; // empty: refused
    } cases[] = {
        {"PNG", zelto::testing::smallPicture(Marker, "PNG"), "png"},
        {"JPEG", zelto::testing::smallPicture(Marker, "JPEG"), "jpeg"},
        {"GIF", zelto::testing::smallPicture(Marker, "GIF"), "gif"},
        {"BMP", zelto::testing::smallPicture(Marker, "BMP"), "bmp"},
        {"SVG", svg, {}},
        {"SVG behind an XML declaration", "<?xml version=\"1.0\"?>\n" + svg, {}},
        {"compressed SVG", qCompress(svg), {}},
        {"TIFF", zelto::testing::smallPicture(Marker, "TIFF"), {}},
        {"WebP", zelto::testing::smallPicture(Marker, "WEBP"), {}},
        {"ICO", zelto::testing::smallPicture(Marker, "ICO"), {}},
        {"PNG signature before an SVG", QByteArray("\x89PNG\r\n\x1a\n", 8) + svg, "png"},
        {"BMP letters before an SVG", "BM" + svg, {}},
        {"empty", {}, {}},
    };
    zelto::testing::OpenWatch watch(local);
    ASSERT_TRUE(watch.watching());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FormatOf(c.bytes), c.format);
        QImage image;
        const Outcome outcome = Decode(c.bytes, image);
        const bool real = !c.format.isEmpty() && !c.bytes.contains("<svg");
        EXPECT_EQ(outcome, real ? Outcome::Read : Outcome::Unreadable);
        EXPECT_EQ(zelto::testing::countPixels(image, Marker) > 0, real);
        // The same bytes in a file named as a picture.
        const QString file = root + QStringLiteral("/piece-jointe.png");
        zelto::testing::writeAll(file, c.bytes);
        EXPECT_EQ(FileFormat(file), c.format);
        EXPECT_EQ(Read(file, image), real ? Outcome::Read : Outcome::Unreadable);
        EXPECT_EQ(DeclaredSize(file).isValid(), real);
    }
    EXPECT_FALSE(watch.opened()) << "the picture the SVG names was read";
}

// One budget for every decoded picture alive: a picture counts until its last copy goes,
// and one drawn small is decoded small.
TEST(PictureBudget, DecodedPicturesShareOneBudget)
{
    ASSERT_EQ(BytesInUse(), 0);
    const QByteArray large = zelto::testing::largePng(5000, 5000, Marker); // 100 MB decoded
    QSize declared;
    {
        QImage first, second, third;
        EXPECT_EQ(Decode(large, first, {}, &declared), Outcome::Read);
        EXPECT_EQ(declared, QSize(5000, 5000));
        EXPECT_EQ(Decode(large, second), Outcome::Read);
        EXPECT_GE(BytesInUse(), 2 * 5000LL * 5000 * 4);
        EXPECT_EQ(Decode(large, third), Outcome::OverBudget) << "a third would pass 256 MB";
        EXPECT_TRUE(third.isNull());
        // A copy holds the pixels too; the last copy gives them back.
        const QImage copy = first;
        first = QImage();
        EXPECT_EQ(Decode(large, third), Outcome::OverBudget);
        EXPECT_EQ(copy.pixelColor(10, 10), Marker);
    }
    EXPECT_EQ(BytesInUse(), 0);

    // Fitted into a small box: decoded at that size, proportions kept.
    QImage small;
    EXPECT_EQ(Decode(zelto::testing::largePng(4000, 2000, Marker), small, QSize(300, 300)), Outcome::Read);
    EXPECT_EQ(small.size(), QSize(300, 150));
    EXPECT_EQ(BytesInUse(), 300LL * 150 * 4);
    small = QImage();
    EXPECT_EQ(BytesInUse(), 0);

    // A picture over the budget on its own is refused from its header.
    QImage huge;
    EXPECT_EQ(Decode(zelto::testing::largePng(9000, 9000, Marker), huge, {}, &declared), Outcome::TooLarge);
    EXPECT_EQ(declared, QSize(9000, 9000));
    EXPECT_EQ(BytesInUse(), 0);
}
