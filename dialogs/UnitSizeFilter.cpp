/*
 * Describes the size filter dialog as a shared bounds-filter layout, then gives the layout's
 * generic switches and spin boxes size-specific names so that SetFilter and Filter can copy a
 * TSizeFilterSetup into and out of the widgets one field at a time.
 */
#include "dialogs/UnitSizeFilter.h"

#include <QCheckBox>
#include <QSpinBox>

namespace {

// The largest value an int can hold; kSizeForm passes it once for each of the three unit columns.
constexpr int kNoLimit = 2147483647;

const TBoundsFilterForm kSizeForm{
    "frmFilesizeFilter",
    " Filesize Filter",
    {"cbxFSFFLarger", "cbxFSFFSmaller"},
    {"Filesize > then", "Filesize < then"},
    {"lblMByte", "lblKByte", "lblByte"},
    {"MByte", "KByte", "Byte"},
    {{{"SedtFSFFLargerMB", "SedtFSFFLargerKB", "SedtFSFFLargerB"},
      {"SedtFSFFSmallerMB", "SedtFSFFSmallerKB", "SedtFSFFSmallerB"}}},
    {kNoLimit, kNoLimit, kNoLimit},
    "Save Filesize Filter",
    "Close Filesize Filter",
};

}  // namespace

// Switch and Number rows follow kSizeForm: index 0 is the larger-than row and index 1 the
// smaller-than row, and within a row the columns are MB, KB and B in that order.
TfrmFilesizeFilter::TfrmFilesizeFilter(QWidget* parent) : TBoundsFilterDialog(kSizeForm, parent) {
    cbxFSFFLarger = Switch[0];
    SedtFSFFLargerMB = Number[0][0];
    SedtFSFFLargerKB = Number[0][1];
    SedtFSFFLargerB = Number[0][2];
    cbxFSFFSmaller = Switch[1];
    SedtFSFFSmallerMB = Number[1][0];
    SedtFSFFSmallerKB = Number[1][1];
    SedtFSFFSmallerB = Number[1][2];
}

// Each unit goes into its own box as given; nothing is carried between units, so 1 MB with 2048 KB
// is shown exactly so.
void TfrmFilesizeFilter::SetFilter(const TSizeFilterSetup& filter) {
    cbxFSFFLarger->setChecked(filter.Larger);
    SedtFSFFLargerMB->setValue(filter.LargerMB);
    SedtFSFFLargerKB->setValue(filter.LargerKB);
    SedtFSFFLargerB->setValue(filter.LargerB);
    cbxFSFFSmaller->setChecked(filter.Smaller);
    SedtFSFFSmallerMB->setValue(filter.SmallerMB);
    SedtFSFFSmallerKB->setValue(filter.SmallerKB);
    SedtFSFFSmallerB->setValue(filter.SmallerB);
}

// Reads back what the boxes show, one unit per field, without combining them into a byte count.
TSizeFilterSetup TfrmFilesizeFilter::Filter() const {
    TSizeFilterSetup filter;
    filter.Larger = cbxFSFFLarger->isChecked();
    filter.LargerMB = SedtFSFFLargerMB->value();
    filter.LargerKB = SedtFSFFLargerKB->value();
    filter.LargerB = SedtFSFFLargerB->value();
    filter.Smaller = cbxFSFFSmaller->isChecked();
    filter.SmallerMB = SedtFSFFSmallerMB->value();
    filter.SmallerKB = SedtFSFFSmallerKB->value();
    filter.SmallerB = SedtFSFFSmallerB->value();
    return filter;
}
