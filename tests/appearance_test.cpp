// Appearance under the offscreen platform: the font service's sizes and caption
// walks, the resizer's layouts (dialog and main window, Middle and Large, back to
// Normal), the choice of style books, rendered colours of the themes, and a printout
// of text contrast per theme.
#include "support/Rendering.h"
#include "support/TempHome.h"

#include "forms.FormMain2.h"
#include "forms.FormSettings.h"
#include "sv.ActionButton.h"
#include "sv.AppConfig.h"
#include "sv.DmStyles.h"
#include "sv.EditBoxFontService.h"
#include "sv.Exceptions.h"
#include "sv.FormSettingsResizer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

#include <cstdio>

namespace {

// QFontInfo reports the pixel size of the font that was actually resolved, so this yields a number
// even when a style sheet or the font service set the size in points.
int ShownPixelSize(const QWidget *control) {
    return QFontInfo(control->font()).pixelSize();
}

// Reads the style book of that name from the Qt resources as UTF-8 text. When the resource cannot
// be opened, the failure is reported with the name and the text compared is empty.
QString ResourceBook(const char *name) {
    QFile file(QStringLiteral(":/styles/%1.qss").arg(QLatin1String(name)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(file.readAll());
}

// Theme numbers 0..4 index the buttons in the order System, Light, Dark, Light high contrast, Dark
// high contrast. This is the same order as the contrast test's printed names and the style-book
// table's rows; the array holds exactly five entries.
QRadioButton *ThemeButton(TFormSettings &dialog, int theme) {
    QRadioButton *buttons[] = {dialog.rbThemeSystem, dialog.rbThemeLight, dialog.rbThemeDark,
                               dialog.rbThemeLightHC, dialog.rbThemeDarkHC};
    return buttons[theme];
}

// A settings dialog with the style books and a record of the given theme and size.
class DialogFixture : public ::testing::Test {
protected:
    // The later expectations on geometry, colours and caption sizes take it that
    // SetValuesToControls applies the record's theme and size to the dialog, not only that it
    // fills in the controls.
    void Open(int theme, int size) {
        TAppConfig config;
        config.Speed = 5;
        config.ColorTheme = theme;
        config.WindowSize = size;
        // The proxy and the user are switched on with a host and user name filled in, so the proxy
        // fields hold text in every layout and theme drawn below.
        config.UseProxy = true;
        config.Use_User = true;
        config.Proxy_hostname = QStringLiteral("proxy.example");
        config.Proxy_User = QStringLiteral("anna");
        Dialog.SetValuesToControls(config);
    }

    // Declared before Dialog, so it is built first and destroyed last. The style-book test shows
    // that building a TDmStyles makes it the global DmStyles.
    TDmStyles Styles;
    // With nullptr the dialog has no parent; the fixture owns it.
    TFormSettings Dialog{nullptr};
};

} // namespace

// Traced: the base is 12; mode 1 gives 14 and mode 2 gives 16; the same mode again stays at 16;
// mode 0 returns to 12; unknown modes 5 and -1 also give 12; mode 1 then gives 14 again. Each size
// is therefore worked out from the base, two pixels per step, never from the previous size.
TEST(EditBoxFontServiceTest, SizesFollowTheWindowSizeFromTheDesign) {
    TEditBoxFontService service(12, QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(service.GetDefaultFontSize(), 12);
    const struct {
        int Mode;
        float Size;
    } cases[] = {{1, 14}, {2, 16}, {2, 16}, {0, 12}, {5, 12}, {-1, 12}, {1, 14}};
    for (const auto &c : cases) {
        service.SetWindowSizeMode(c.Mode);
        // The family given to the constructor does not change with the mode.
        EXPECT_EQ(service.GetDefaultFontSize(), c.Size) << "mode " << c.Mode;
        EXPECT_EQ(service.GetDefaultFontFamilyName(), QStringLiteral("DejaVu Sans"));
    }
}

TEST(EditBoxFontServiceTest, WalksStopAtTheChildrenOfGroupBoxes) {
    QWidget window;
    SetDesignedFont(&window);
    auto *label = new QLabel(QStringLiteral("label"), &window);
    auto *button = new QPushButton(QStringLiteral("button"), &window);
    auto *edit = new QLineEdit(&window);
    auto *box = new QGroupBox(QStringLiteral("box"), &window);
    auto *inner = new QCheckBox(QStringLiteral("inner"), box);
    auto *slider = new QSlider(Qt::Horizontal, box);
    auto *panel = new QWidget(box);
    auto *deep = new QLabel(QStringLiteral("deep"), panel);
    // The edit box gets its own 13-pixel font; the check after the walk shows that the walk leaves
    // it alone even at mode 2.
    QFont ownFont = edit->font();
    ownFont.setPixelSize(13);
    edit->setFont(ownFont);

    // Mode 2 on a 12-pixel base is 16, the size every caption is expected to show after the walk.
    TEditBoxFontService service(12, window.font().family());
    service.SetWindowSizeMode(2);
    TEditBoxFontService::SetSystemThemeON(&window, service);
    const char *property = TEditBoxFontService::kStyleFontSizeProperty;
    // The captions are the label, button and group box under the window, plus the check box
    // directly inside the group box. While the system theme is on, each carries the property as
    // false.
    for (QWidget *caption : std::initializer_list<QWidget *>{label, button, box, inner}) {
        EXPECT_EQ(caption->font().pixelSize(), 16) << caption->metaObject()->className();
        EXPECT_FALSE(caption->property(property).toBool());
    }
    EXPECT_EQ(edit->font().pixelSize(), 13);
    // The slider is a direct child of the group box but not a caption. The label in the panel is a
    // grandchild of the box. isValid being false shows the property was never set on either, not
    // merely that it is false.
    EXPECT_FALSE(slider->property(property).isValid());
    EXPECT_FALSE(deep->property(property).isValid());

    // Turning the system theme off sets the property to true on the same captions, while the
    // 16-pixel font set during the ON walk stays on them.
    TEditBoxFontService::SetSystemThemeOFF(&window);
    for (QWidget *caption : std::initializer_list<QWidget *>{label, button, box, inner}) {
        EXPECT_TRUE(caption->property(property).toBool());
        EXPECT_EQ(caption->font().pixelSize(), 16); // its own size stays
    }
    EXPECT_FALSE(deep->property(property).isValid());
}

// Two controls sharing one tag make ReadDefaultPositions throw an Exception with this exact
// message.
TEST(FormSettingsResizerTest, DuplicateTagsAndLateTagsAndUnknownSizes) {
    QWidget window;
    window.setFixedSize(200, 100);
    auto *box = new QGroupBox(&window);
    box->setGeometry(10, 10, 100, 50);
    auto *a = new QLabel(box);
    auto *b = new QLabel(&window);
    SetLayoutTag(box, 110000);
    SetLayoutTag(a, 10101);
    SetLayoutTag(b, 10101);
    TFormSettingsResizer resizer;
    try {
        resizer.ReadDefaultPositions(&window);
        FAIL() << "no exception";
    } catch (const Exception &error) {
        EXPECT_EQ(error.Message(),
                  QStringLiteral("Two different controls have same tag value=10101"));
    }

    // With tag 0, the window's label no longer clashes, so the read succeeds and records the
    // design geometry of the tagged controls.
    SetLayoutTag(b, 0);
    a->setGeometry(5, 20, 40, 17);
    resizer.ReadDefaultPositions(&window);
    auto *late = new QLabel(box);
    late->setGeometry(50, 20, 30, 17);
    SetLayoutTag(late, 10202); // tagged after the design was read: left where it is
    // Mode 2 on these numbers: the label at 5,20 sized 40x17 ends at 23,32 sized 58x29. The box
    // grows from 100x50 to 118x62 without moving. The window grows from 200x100 to 218x112. Each
    // grown size here is therefore 18 wider and 12 taller.
    resizer.SetControlsSize(&window, 2);
    EXPECT_EQ(a->geometry(), QRect(23, 32, 58, 29));
    EXPECT_EQ(box->geometry(), QRect(10, 10, 118, 62));
    EXPECT_EQ(late->geometry(), QRect(50, 20, 30, 17));
    EXPECT_EQ(window.size(), QSize(218, 112));
    // An unknown mode such as 7 puts every recorded control and the window back to the geometry
    // read from the design.
    resizer.SetControlsSize(&window, 7);
    EXPECT_EQ(a->geometry(), QRect(5, 20, 40, 17));
    EXPECT_EQ(box->geometry(), QRect(10, 10, 100, 50));
    EXPECT_EQ(window.size(), QSize(200, 100));
}

// Open(0, 0) is the System theme at Normal size, whose dialog is 519x373. Middle adds 36x60 to
// that and Large adds 72x120.
TEST_F(DialogFixture, ResizerGeometryTableOfTheDialog) {
    Open(0, 0);
    const QSize designed = Dialog.size();
    EXPECT_EQ(designed, QSize(519, 373));
    // Every descendant's geometry is recorded first, so that after the return to Normal the final
    // loop can check that no control, tagged or not, was left moved.
    QMap<QWidget *, QRect> design;
    for (QWidget *w : Dialog.findChildren<QWidget *>()) {
        design.insert(w, w->geometry());
    }
    const struct {
        QWidget *Control;
        QRect Middle, Large;
    } table[] = {
        {Dialog.grConnection, {16, 8, 291, 213}, {16, 8, 309, 249}},
        {Dialog.grSound, {16, 228, 291, 139}, {16, 264, 309, 157}},
        {Dialog.grColorThemes, {323, 8, 218, 213}, {350, 8, 227, 249}},
        {Dialog.grSize, {323, 228, 218, 139}, {350, 264, 227, 157}},
        {Dialog.btDefault, {16, 386, 82, 28}, {16, 440, 91, 34}},
        {Dialog.btSave, {359, 386, 82, 28}, {377, 440, 91, 34}},
        {Dialog.btCancel, {457, 386, 82, 28}, {484, 440, 91, 34}},
        {Dialog.edHost, {65, 54, 202, 28}, {74, 60, 211, 34}},
        {Dialog.btShortcuts, {107, 386, 82, 28}, {116, 440, 91, 34}},
        {Dialog.cbStartAtLogin, {198, 387, 149, 26}, {216, 441, 158, 32}},
    };
    // The second pass goes from Large down to Middle, so shrinking must give the same rectangles
    // as the first grow from Normal.
    for (int pass = 0; pass < 2; ++pass) { // the same mode twice changes nothing
        Dialog.rbSizeMiddle->setChecked(true);
        for (const auto &row : table) {
            EXPECT_EQ(row.Control->geometry(), row.Middle) << qPrintable(row.Control->objectName());
        }
        EXPECT_EQ(Dialog.size(), designed + QSize(36, 60));
        Dialog.rbSizeLarge->setChecked(true);
        for (const auto &row : table) {
            EXPECT_EQ(row.Control->geometry(), row.Large) << qPrintable(row.Control->objectName());
        }
        EXPECT_EQ(Dialog.size(), designed + QSize(72, 120));
    }
    Dialog.rbSizeNormal->setChecked(true);
    EXPECT_EQ(Dialog.size(), designed);
    for (auto it = design.cbegin(); it != design.cend(); ++it) {
        EXPECT_EQ(it.key()->geometry(), it.value()) << qPrintable(it.key()->objectName());
    }
}

// "G&enveje…" and "Start ved login" sit on the buttons' row between "&Standard" and "&Gem":
// in every theme and size their texts fit and they keep clear of each other and the buttons.
TEST_F(DialogFixture, StartAtLoginFitsBetweenStandardAndGemInEveryThemeAndSize) {
    // All five themes are tried at all three sizes. The checks read the buttons' row from left to
    // right: Standard, shortcuts, start at login, then Save.
    for (int theme = 0; theme <= 4; ++theme) {
        for (int size = 0; size <= 2; ++size) {
            SCOPED_TRACE(testing::Message() << "theme " << theme << " size " << size);
            Open(theme, size);
            Dialog.show();
            QCheckBox *box = Dialog.cbStartAtLogin;
            // Polishing applies the current theme's style sheet first, so sizeHint measures the
            // check box with the font and padding it is drawn with.
            box->ensurePolished();
            const QRect place = box->geometry();
            EXPECT_GE(place.width(), box->sizeHint().width());
            EXPECT_GE(place.height(), box->sizeHint().height());
            EXPECT_GT(place.left(), Dialog.btShortcuts->geometry().right());
            EXPECT_GT(Dialog.btShortcuts->geometry().left(), Dialog.btDefault->geometry().right());
            QPushButton *keys = Dialog.btShortcuts;
            // The shortcuts button must be wider than its caption with the mnemonic ampersand
            // removed, plus four pixels.
            EXPECT_GT(keys->width(),
                      keys->fontMetrics().horizontalAdvance(keys->text().remove(u'&')) + 4);
            EXPECT_LT(place.right(), Dialog.btSave->geometry().left());
            // The row lies below the sound group and wholly inside the dialog.
            EXPECT_GE(place.top(), Dialog.grSound->geometry().bottom());
            EXPECT_TRUE(Dialog.rect().contains(place));
            Dialog.hide();
        }
    }
}

// Each row writes the settings file before the window is built, so the constructor reads WinSize
// and theme 1 from it. Sizes 0, 1 and 2 step the play button from 80x22 to 89x28 to 98x34, and the
// window from 184x103 to 211x121 to 238x139. The unknown size 7 gives the same rectangles as size
// 0.
TEST(MainWindowAppearanceTest, ResizerGeometryTableOfTheMainWindow) {
    TempHome home;
    // Lives across every window built in the loop; each window is destroyed at the end of its
    // pass.
    TDmStyles styles;
    const struct {
        int Size;
        QRect Status, Play, Stop, Config;
        QSize Window;
    } table[] = {
        {0, {44, 11, 96, 17}, {8, 39, 80, 22}, {96, 39, 80, 22}, {52, 72, 80, 22}, {184, 103}},
        {1, {53, 11, 105, 23}, {8, 45, 89, 28}, {114, 45, 89, 28}, {61, 84, 89, 28}, {211, 121}},
        {2, {62, 11, 114, 29}, {8, 51, 98, 34}, {132, 51, 98, 34}, {70, 96, 98, 34}, {238, 139}},
        {7, {44, 11, 96, 17}, {8, 39, 80, 22}, {96, 39, 80, 22}, {52, 72, 80, 22}, {184, 103}},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.Size);
        WriteBytes(home.SettingsFile(),
                   QStringLiteral("[VIEW]\nWinSize=%1\nColorTheme=1\n").arg(row.Size).toUtf8());
        TFormMain2 window;
        EXPECT_EQ(window.lbStatus->geometry(), row.Status);
        EXPECT_EQ(window.btPlay->geometry(), row.Play);
        EXPECT_EQ(window.btStop->geometry(), row.Stop);
        EXPECT_EQ(window.btConfig->geometry(), row.Config);
        EXPECT_EQ(window.size(), row.Window);
    }
}

// Building the TDmStyles makes it the global DmStyles. Theme 0, System, has no book at any size.
// The other four themes have one book per size, each equal to the resource of that name.
TEST(DmStylesTest, StyleBookForEachThemeAndSize) {
    TDmStyles styles;
    EXPECT_EQ(DmStyles, &styles);
    const char *table[5][3] = {
        {nullptr, nullptr, nullptr},
        {"sbLight", "sbLightMedium", "sbLightLarge"},
        {"sbDark", "sbDarkMedium", "sbDarkLarge"},
        {"sbLightHC", "sbLightMediumHC", "sbLightLargeHC"},
        {"sbDarkHC", "sbDarkMediumHC", "sbDarkLargeHC"},
    };
    QSet<QString> distinct;
    for (int theme = 0; theme < 5; ++theme) {
        for (int size = 0; size < 3; ++size) {
            const QString book = styles.GetStyleBook(theme, size);
            if (table[theme][size] == nullptr) {
                EXPECT_TRUE(book.isEmpty()) << theme << " " << size;
            } else {
                EXPECT_EQ(book, ResourceBook(table[theme][size])) << table[theme][size];
                distinct.insert(book);
            }
        }
    }
    // Twelve distinct texts, so no two theme and size pairs share a book.
    EXPECT_EQ(distinct.size(), 12);
    EXPECT_EQ(styles.GetStyleBook(2, 2), styles.sbDarkLarge);
    EXPECT_EQ(styles.GetStyleBook(3, 1), styles.sbLightMediumHC);
    EXPECT_EQ(styles.GetStyleBook(4, 0), styles.sbDarkHC);
    EXPECT_EQ(styles.GetStyleBook(2, 7), styles.sbDark); // unknown size: Normal
    EXPECT_TRUE(styles.GetStyleBook(9, 1).isEmpty());    // unknown theme: none
}

// Dark at Normal paints the background 0x50 grey at a corner and near the bottom. Checking the
// Light high contrast button restyles the open dialog at once: the corner turns 0xf0 grey, and the
// button's left, right and top edge pixels turn black.
TEST_F(DialogFixture, DarkBackgroundAndLightHighContrastButtonBorders) {
    Open(2, 0);
    Dialog.show();
    EXPECT_EQ(PixelOf(&Dialog, QPoint(4, 4)), QColor(0x50, 0x50, 0x50));
    EXPECT_EQ(PixelOf(&Dialog, QPoint(8, 350)), QColor(0x50, 0x50, 0x50));

    Dialog.rbThemeLightHC->setChecked(true);
    EXPECT_EQ(PixelOf(&Dialog, QPoint(4, 4)), QColor(0xf0, 0xf0, 0xf0));
    QPushButton *button = Dialog.btDefault;
    const int middle = button->height() / 2;
    EXPECT_EQ(PixelOf(button, QPoint(0, middle)), QColor(Qt::black));
    EXPECT_EQ(PixelOf(button, QPoint(button->width() - 1, middle)), QColor(Qt::black));
    EXPECT_EQ(PixelOf(button, QPoint(button->width() / 2, 0)), QColor(Qt::black));
    // The face keeps Light's colours.
    EXPECT_EQ(PixelOf(button, QPoint(3, button->height() - 2)), QColor(0xf6, 0xf6, 0xf6));
}

// QWidget::hasFocus is true only inside the active window, so the dialog is activated before the
// edit box takes focus. The two leftmost columns, the two top rows and the right column must then
// be white. The field inside is 0x33 grey, and the measured text is 0xea grey.
TEST_F(DialogFixture, DarkHighContrastFocusedEditBoxHasAWhiteBorder) {
    Open(4, 0);
    Dialog.show();
    Dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Dialog));
    Dialog.edHost->setFocus();
    ASSERT_TRUE(Dialog.edHost->hasFocus());
    QLineEdit *edit = Dialog.edHost;
    for (const QPoint p : {QPoint(0, 10), QPoint(1, 10), QPoint(100, 0), QPoint(100, 1),
                           QPoint(edit->width() - 1, 10)}) {
        EXPECT_EQ(PixelOf(edit, p), QColor(Qt::white)) << p.x() << "," << p.y();
    }
    EXPECT_EQ(PixelOf(edit, QPoint(edit->width() - 4, 4)), QColor(0x33, 0x33, 0x33));
    const TTextContrast text = MeasureTextContrast(edit, edit->rect().adjusted(3, 3, -3, -3));
    EXPECT_EQ(text.Text, QColor(0xea, 0xea, 0xea));
}

// At Middle size with Light, the book gives captions and the edit box 14 pixels. Switching to
// System empties the style sheet, and captions fall back to the font service's Middle size, two
// pixels over the designed size. Large gives four over, for the password box too. Dark at Large
// takes the book's 16, and Normal returns labels and edit boxes to the designed size.
TEST_F(DialogFixture, CaptionSizesOfMiddleLightAndMiddleSystem) {
    Open(1, 1);
    for (QWidget *caption :
         std::initializer_list<QWidget *>{Dialog.lbHost, Dialog.lbPitch, Dialog.cbProxy,
                                          Dialog.rbThemeDark, Dialog.btSave, Dialog.grSound}) {
        EXPECT_EQ(ShownPixelSize(caption), 14) << qPrintable(caption->objectName());
    }
    EXPECT_EQ(ShownPixelSize(Dialog.edHost), 14); // from the edit boxes' own size step

    Dialog.rbThemeSystem->setChecked(true);
    EXPECT_TRUE(Dialog.styleSheet().isEmpty());
    for (QWidget *caption :
         std::initializer_list<QWidget *>{Dialog.lbHost, Dialog.lbPitch, Dialog.cbProxy,
                                          Dialog.rbThemeDark, Dialog.btSave, Dialog.grSound}) {
        EXPECT_EQ(ShownPixelSize(caption), kDesignedFontPixelSize + 2)
            << qPrintable(caption->objectName());
    }
    Dialog.rbSizeLarge->setChecked(true);
    EXPECT_EQ(ShownPixelSize(Dialog.lbHost), kDesignedFontPixelSize + 4);
    EXPECT_EQ(ShownPixelSize(Dialog.edPassword), kDesignedFontPixelSize + 4);
    Dialog.rbThemeDark->setChecked(true); // Large, Dark: the book's 16
    EXPECT_EQ(ShownPixelSize(Dialog.lbHost), 16);
    Dialog.rbSizeNormal->setChecked(true); // back to the Normal book's size
    EXPECT_EQ(ShownPixelSize(Dialog.lbHost), kDesignedFontPixelSize);
    EXPECT_EQ(ShownPixelSize(Dialog.edHost), kDesignedFontPixelSize);
}

// Dark at Middle is grabbed first. System must then look different, and Dark again must match the
// first grab pixel for pixel, so nothing from System's turn changes how Dark is drawn.
TEST_F(DialogFixture, DarkThenSystemThenDarkLooksTheSame) {
    Open(2, 1);
    Dialog.show();
    const QImage before = GrabWindow(&Dialog);
    Dialog.rbThemeSystem->setChecked(true);
    EXPECT_NE(GrabWindow(&Dialog), before);
    Dialog.rbThemeDark->setChecked(true);
    EXPECT_EQ(GrabWindow(&Dialog), before);
}

// Not an assertion on the given colours: prints the contrast of text against its
// background for each theme and reports the pairs below the goal (7:1 for the
// high-contrast books, 4.5:1 for the others).
TEST_F(DialogFixture, PrintsTheTextContrastOfEveryTheme) {
    // The names follow ThemeButton's indices.
    const char *names[] = {"System", "Light", "Dark", "Light high contrast", "Dark high contrast"};
    // The host box is given text, so it has glyphs to measure against its background.
    Dialog.edHost->setText(QStringLiteral("proxy.example"));
    Open(0, 0);
    Dialog.show();
    std::printf("%-22s %-10s %-10s %-10s %s\n", "theme", "control", "text", "background", "ratio");
    for (int theme = 0; theme < 5; ++theme) {
        ThemeButton(Dialog, theme)->setChecked(true);
        // Themes 3 and 4 are the high-contrast ones and are held to 7:1, the others to 4.5:1. The
        // goal only marks rows in the printout.
        const double goal = theme >= 3 ? 7.0 : 4.5;
        const struct {
            const char *Kind;
            QWidget *Control;
            QRect Area;
        } controls[] = {
            {"label", Dialog.lbHost, Dialog.lbHost->rect()},
            {"button", Dialog.btSave, Dialog.btSave->rect().adjusted(3, 3, -3, -3)},
            // the caption only: right of the largest box and its margin
            {"check box", Dialog.cbProxy, Dialog.cbProxy->rect().adjusted(24, 1, -1, -1)},
            {"edit box", Dialog.edHost, Dialog.edHost->rect().adjusted(3, 3, -3, -3)},
        };
        for (const auto &c : controls) {
            const TTextContrast m = MeasureTextContrast(c.Control, c.Area);
            std::printf("%-22s %-10s %-10s %-10s %5.2f%s\n", names[theme], c.Kind,
                        qPrintable(m.Text.name()), qPrintable(m.Background.name()), m.Ratio,
                        m.Ratio < goal ? "  below the goal" : "");
            EXPECT_GT(m.Ratio, 3.0) << names[theme] << " " << c.Kind; // text is drawn at all
        }
    }
    std::fflush(stdout);
}
