// The file memory, rename, log and note dialogs.
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

#include "DialogShots.h"
#include "dialogs/UnitFileRename.h"
#include "dialogs/UnitInfo.h"
#include "engine/FileMemory.h"
#include "engine/UnitDMDrovix.h"
#include "host/CycleWorker.h"

namespace {

// Dereferences the first worker and its engine without checks, so every shot that uses it needs at
// least one built rule with an engine.
TDMDrovix& Rule1(TMainForm& form) {
    return *form.Host().Workers()[0]->DMDrovix();
}

// Clicks only when the box is unchecked, so it always ends checked, calling it twice does no harm,
// and the change goes through the box's click signals. The named box must exist, because the
// findChild result is used directly.
void Switch(TMainForm& form, const char* name) {
    auto* box = form.findChild<QCheckBox*>(QString::fromLatin1(name));
    if (!box->isChecked())
        box->click();
}

TRegisterShot fileMemoryOption{{"dialog-file-memory-option.png", [](TMainForm& form) {
                                    form.SelectRule(0);
                                    form.btnSetupFileMemory->click();
                                }}};

// Turns on the file memory, fills it with sample rows, then opens its content view so the shot
// shows those rows.
TRegisterShot fileMemory{
    {"dialog-file-memory.png", [](TMainForm& form) {
         form.SelectRule(0);
         Switch(form, "cbxFileMemory");
         (void)Rule1(form).EditFileMemory([](TXmlDataset& memory) {
             // Rows already in the memory are kept, and a repeated run adds no duplicates.
             if (memory.RowCount() > 0)
                 return;
             const char* const names[] = {"invoice-2026-01.pdf", "invoice-2026-02.pdf",
                                          "invoice-2026-03.pdf", "it's-a-scan.pdf"};
             std::int32_t date = 0x5C8A6000;
             for (const char* name : names) {
                 const std::size_t row = memory.Append();
                 memory.SetText(row, kMemFilename, name);
                 // Sizes step by 977 from the row index: on an empty memory, rows 0 to 3 get
                 // 48213, 49190, 50167 and 51144.
                 memory.SetNumber(row, kMemFilesize, 48213 + static_cast<std::int64_t>(row) * 977);
                 memory.SetNumber(row, kMemFiledate, date);
                 // Each following name gets a date 0x20 above the one before, so the rows have
                 // distinct, ascending dates.
                 date += 0x20;
             }
         });
         form.btnFileMemoryContent->click();
     }}};

TRegisterShot rename{
    {"dialog-rename.png",
     [](TMainForm& form) {
         form.SelectRule(0);
         Switch(form, "cbxRenameFiles");
         form.btnRenameFilterSetup->click();
     },
     [](QDialog& dialog) {
         auto& rename = dynamic_cast<TfrmFileRename&>(dialog);
         const char* const rows[][2] = {{"^(.*)\\.txt$", "$1.csv"}, {"^", "%SD:yyyymmdd:_"}};
         for (const auto& row : rows) {
             rename.btnAddRegEx->click();
             // The row the add button just made is taken to be the grid's last row, and its two
             // cells hold the expression and its replacement.
             const int last = rename.grdRegEx->rowCount() - 1;
             rename.grdRegEx->item(last, 0)->setText(QString::fromLatin1(row[0]));
             rename.grdRegEx->item(last, 1)->setText(QString::fromLatin1(row[1]));
         }
         rename.SetSample(QStringLiteral("Report.TXT"));
     }}};

TRegisterShot logSetup{{"dialog-log-setup.png", [](TMainForm& form) {
                            form.SelectRule(0);
                            form.btnSetupLog->click();
                        }}};

TRegisterShot info{{"dialog-info.png",
                    [](TMainForm& form) {
                        form.SelectRule(0);
                        form.btnInfo->click();
                    },
                    [](QDialog& dialog) {
                        dynamic_cast<TfrmInfo&>(dialog).mmInfo->setPlainText(QStringLiteral(
                            "Scans from the office scanner go to the hand-over share.\n"
                            "Ask the front desk before changing the input folder."));
                    }}};

}  // namespace
