#pragma once

#include "Translation.h"

#include <QObject>

// The data module: diagnostic file, database connection, language
// components and the process-wide formats. One instance, DM, for the whole
// process.
class TDM : public QObject {
    Q_OBJECT
public:
    explicit TDM(QObject* parent = nullptr);
    ~TDM() override;

    void DataModuleCreate();
    void DataModuleDestroy();

    TLangFileStorage HSLanFile;
    TLangManager LanMan{&HSLanFile};
};

extern TDM* DM;
