// The toolbar's and the program's pictures: the desktop theme's icons for
// the standard commands, the program's own drawn from SVG, never a letter.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QTemporaryDir>

#include "app/Artwork.h"

using namespace kt;

namespace {

// How many pixels of the picture are not transparent, and how many colours.
struct Ink {
    int pixels = 0;
    int colours = 0;
};

Ink InkOf(const QIcon& icon) {
    const QImage img = icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    Ink ink;
    std::vector<QRgb> seen;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            if (qAlpha(c) == 0)
                continue;
            ++ink.pixels;
            if (std::find(seen.begin(), seen.end(), c) == seen.end())
                seen.push_back(c);
        }
    ink.colours = static_cast<int>(seen.size());
    return ink;
}

}  // namespace

TEST(Artwork, ProgramPicturesComeFromTheirSvg) {
    for (const char* name : {"lock", "lock-open", "run", "stop", "connect-serial",
                             "connect-ethernet", "upload", "download", "control-bar"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(QFile::exists(QStringLiteral(":/icons/%1.svg").arg(name)));
        const QIcon icon = app::ProgramIcon(QString::fromLatin1(name));
        ASSERT_FALSE(icon.isNull());
        const Ink ink = InkOf(icon);
        EXPECT_GT(ink.pixels, 40);
        EXPECT_GT(ink.colours, 2);
        // Sharp at larger sizes too.
        EXPECT_EQ(icon.pixmap(32, 32).size(), QSize(32, 32));
    }
    EXPECT_TRUE(app::ProgramIcon("no-such-picture").isNull());
}

// The standard commands take the theme's icon by its freedesktop name; the
// program's own commands take the program's pictures.
TEST(Artwork, StandardCommandsUseTheIconTheme) {
    struct Case {
        int id;
        const char* theme;
    } cases[] = {
        {57635, "edit-cut"},
        {57634, "edit-copy"},
        {57637, "edit-paste"},
        {57607, "document-print"},
        {32776, "document-open"},
        {32777, "document-save"},
        {57670, "help-contents"},
        {32803, ""},
        {32969, ""},
    };
    // A theme of the test's own with one icon for each name.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString theme = dir.path() + "/kt-test-theme";
    QDir().mkpath(theme + "/16x16/actions");
    QFile index(theme + "/index.theme");
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write(
        "[Icon Theme]\nName=kt-test-theme\nDirectories=16x16/actions\n\n"
        "[16x16/actions]\nSize=16\nType=Fixed\n");
    index.close();
    for (const Case& c : cases) {
        if (!*c.theme)
            continue;
        QImage img(16, 16, QImage::Format_ARGB32);
        img.fill(QColor(1, 2, 3));
        ASSERT_TRUE(img.save(theme + "/16x16/actions/" + c.theme + ".png"));
    }
    const QStringList paths = QIcon::themeSearchPaths();
    const QString name = QIcon::themeName();
    QIcon::setThemeSearchPaths(QStringList{dir.path()} + paths);
    QIcon::setThemeName("kt-test-theme");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(app::ToolbarThemeName(c.id), QString::fromLatin1(c.theme));
        const QIcon icon = app::ToolbarIcon(c.id);
        ASSERT_FALSE(icon.isNull());
        const QImage img = icon.pixmap(16, 16).toImage();
        if (*c.theme)
            EXPECT_EQ(img.pixelColor(8, 8), QColor(1, 2, 3));
        else
            EXPECT_NE(img.pixelColor(8, 8), QColor(1, 2, 3));
    }
    QIcon::setThemeName(name);
    QIcon::setThemeSearchPaths(paths);
}
