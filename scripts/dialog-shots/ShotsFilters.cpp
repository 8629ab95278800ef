// The filter dialogs: file and directory names, dates and sizes.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "DialogShots.h"
#include "dialogs/UnitDateFilter.h"
#include "dialogs/UnitDirFilter.h"
#include "dialogs/UnitFileFilter.h"
#include "dialogs/UnitSizeFilter.h"

namespace {

TRegisterShot fileFilter{{"dialog-file-filter.png",
                          [](TMainForm& form) {
                              form.SelectRule(0);
                              form.btnIncFileFilter->click();
                          },
                          [](QDialog& dialog) {
                              // Unlike the checked casts in the event shots, a reference
                              // dynamic_cast throws std::bad_cast if the opener shows another
                              // dialog type. The same holds for the other filter shots.
                              auto& filter = dynamic_cast<TfrmFileFilter&>(dialog);
                              // One mask is left typed in the entry field, and a file name is put
                              // into the test field, before the grab.
                              filter.edtAddFilter->setText(QStringLiteral("*.jpg"));
                              filter.edtCheck->setText(QStringLiteral("invoice-2026-01.pdf"));
                          }}};

TRegisterShot dirFilter{{"dialog-dir-filter.png",
                         [](TMainForm& form) {
                             form.SelectRule(0);
                             form.btnExclDirFilter->click();
                         },
                         [](QDialog& dialog) {
                             auto& filter = dynamic_cast<TfrmDirFilter&>(dialog);
                             // Each mask is added through btnAdd so that the list holds all three
                             // entries. The entry field is cleared afterwards so it shows empty in
                             // the picture.
                             for (const char* mask : {"tmp*", "~*", "[._]*"}) {
                                 filter.edtAddFilter->setText(QString::fromLatin1(mask));
                                 filter.btnAdd->click();
                             }
                             filter.edtAddFilter->clear();
                             filter.edtCheck->setText(QStringLiteral("2026-12"));
                         }}};

TRegisterShot dateFilter{{"dialog-date-filter.png",
                          [](TMainForm& form) {
                              form.SelectRule(0);
                              form.btnIncDateFilter->click();
                          },
                          [](QDialog& dialog) {
                              auto& filter = dynamic_cast<TfrmDateFilter&>(dialog);
                              // Checks the box and sets the minutes to 30, so the picture shows an
                              // enabled condition instead of the dialog's default state.
                              filter.cbxDTFFOlder->setChecked(true);
                              filter.SedtDTFFOlderMinutes->setValue(30);
                          }}};

TRegisterShot sizeFilter{{"dialog-size-filter.png",
                          [](TMainForm& form) {
                              form.SelectRule(0);
                              form.btnIncSizeFilter->click();
                          },
                          [](QDialog& dialog) {
                              auto& filter = dynamic_cast<TfrmFilesizeFilter&>(dialog);
                              // Checks the box and sets the spin box to 100, so the size condition
                              // is shown enabled with a value.
                              filter.cbxFSFFSmaller->setChecked(true);
                              filter.SedtFSFFSmallerMB->setValue(100);
                          }}};

}  // namespace
