#pragma once

#include "ImportRecord.h"

// Records as the meter's record queue hands them to the import, told apart
// by their serial numbers: TV<first> up to TV<first + count - 1>.
class TNumberedRecords final : public TRecordSource {
public:
    TNumberedRecords(int first, int count) : Next(first), End(first + count) {}
    bool Pop(TImportRecord& r) override {
        if (Next >= End)
            return false;
        r = TImportRecord{"2013-05-07",
                          "14:05",
                          "Meter Type: TELVO-C1",
                          "SN: TV" + QByteArray::number(Next++),
                          "Cholesterol: 5.2 mmol/L",
                          "Control: 4.8 mmol/L"};
        return true;
    }

private:
    int Next;
    int End;
};
