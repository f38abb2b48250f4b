/*
 * Registers both records inside a function-local static, whose initialiser runs once even under
 * concurrent calls.
 */
#include "TransferViewRecords.h"

void gAppRegisterTransferViewTypes()
{
    static const bool done = [] {
        qRegisterMetaType<tag_TransferName>("tag_TransferName");
        qRegisterMetaType<tag_FinishedRecord>("tag_FinishedRecord");
        return true;
    }();
    Q_UNUSED(done)
}
