/*
 * Builds the about dialog: a white panel holding the picture, the version, a short notice and a
 * link label, with an OK button below that accepts the dialog. The resources are registered first
 * in the constructor, so the picture can load. Clicking the link opens WebPage() in the desktop's
 * browser.
 */
#include "app/AboutFrm.h"

#include "app/MainFrm.h"
#include "app/TextConvU.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

// The picture lives in a static library's resources, which must be registered by hand.
static void InitAboutResources() { Q_INIT_RESOURCE(resources); }

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    // Must run before the pixmap below is loaded from the resource path; otherwise the label would
    // show no picture.
    InitAboutResources();
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About"));
    setFixedSize(336, 326);
    auto* layout = new QVBoxLayout(this);

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    // Without auto-fill the panel would not paint its palette's white window colour and would show
    // the dialog's background instead.
    panel->setAutoFillBackground(true);
    QPalette white = panel->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    panel->setPalette(white);
    auto* panelLayout = new QVBoxLayout(panel);

    Picture = new QLabel(panel);
    Picture->setObjectName(QStringLiteral("ProgramIcon"));
    Picture->setFixedSize(300, 150);
    // The picture is compiled in as JPEG data and decoded through libjpeg (Qt's JPEG reader).
    Picture->setPixmap(QPixmap(QStringLiteral(":/plintor/about.jpg"), "JPG"));
    panelLayout->addWidget(Picture, 0, Qt::AlignHCenter);

    Version = new QLabel(QStringLiteral("Rel. ") + ToQString(ApplicationVersion), panel);
    Version->setObjectName(QStringLiteral("Version"));
    panelLayout->addWidget(Version);

    auto* notice = new QLabel(QStringLiteral("Plintor generates code from templates written in "
                                             "PHP, with the schema of your database at hand."),
                              panel);
    notice->setObjectName(QStringLiteral("Comments"));
    notice->setWordWrap(true);
    panelLayout->addWidget(notice);

    // QString::arg replaces both %1 markers, so the link target and its shown text are both
    // WebPage().
    lblWebPage = new QLabel(QStringLiteral("<a href=\"%1\" style=\"color: blue;\">Get Latest "
                                           "version at: %1</a>")
                                .arg(WebPage()),
                            panel);
    lblWebPage->setObjectName(QStringLiteral("lblWebPage"));
    lblWebPage->setCursor(Qt::PointingHandCursor);
    // With mouse-accessible links and no external-link opening, a click emits linkActivated
    // instead of opening the link.
    lblWebPage->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // The lambda ignores the activated href and opens WebPage() through lblWebPageClick.
    connect(lblWebPage, &QLabel::linkActivated, this, [this] { lblWebPageClick(); });
    panelLayout->addWidget(lblWebPage);
    layout->addWidget(panel, 1);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    // As the default button, OK is also pressed by the Enter key.
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(OKButton, 0, Qt::AlignHCenter);
}

QString TAboutBox::WebPage() { return QStringLiteral("https://plintor.org/"); }

void TAboutBox::lblWebPageClick() { QDesktopServices::openUrl(QUrl(WebPage())); }
