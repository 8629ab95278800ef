/*
 * Builds a fixed-size about dialog: an icon beside a rich-text label giving the program file name,
 * a purpose line, the version and the Qt version it was built with, and an Ok button that accepts
 * the dialog.
 */
#include "desktop/AboutBox.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "desktop/ImageList.h"
#include "desktop/RuleIcons.h"

TAboutBox::TAboutBox(const QString& programFileName, const QString& versionText, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral(" About"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* picture = new QLabel(this);
    picture->setPixmap(ImageListIcon(kIconTrayScanning).pixmap(48, 48));
    picture->setAlignment(Qt::AlignTop);
    auto* text = new QLabel(this);
    text->setObjectName(QStringLiteral("lblAbout"));
    text->setTextFormat(Qt::RichText);
    // Both caller strings are HTML-escaped because the label renders rich text, so markup
    // characters in a file name or version show as written.
    text->setText(QStringLiteral("<b style='font-size:large'>%1</b><br>Automate the Moving of Files"
                                 "<br><br>Version %2<br>Built with Qt %3")
                      .arg(programFileName.toHtmlEscaped(), versionText.toHtmlEscaped(),
                           QString::fromLatin1(QT_VERSION_STR)));
    top->addWidget(picture);
    top->addSpacing(12);
    top->addWidget(text, 1);
    layout->addLayout(top);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    // SetFixedSize holds the dialog at its layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}
