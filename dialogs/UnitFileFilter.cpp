/*
 * Builds the filename filter dialog as the shared name filter dialog, set up only by the fixed
 * object names, captions and hints in kFileForm; it adds no behaviour of its own.
 */
#include "dialogs/UnitFileFilter.h"

namespace {

constexpr TNameFilterForm kFileForm{
    .FormName = "frmFileFilter",
    .Caption = " Filename Filter",
    .FilterBox = "edtFileFilter",
    .List = "LBFileFilter",
    .CheckBox = "edtCheckFile",
    .Heading = "Filename Filter",
    .CheckLabel = "Check Filename",
    .CheckHint = "Filename to check with Filter List",
    .SaveHint = "Save File Filter",
    .CloseHint = "Close File Filter",
};

}  // namespace

TfrmFileFilter::TfrmFileFilter(QWidget* parent) : TNameFilterDialog(kFileForm, parent) {}
