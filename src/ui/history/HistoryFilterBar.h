#pragma once

#include "HistoryStore.h"
#include "PersonStore.h"

#include <QDate>
#include <QWidget>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QDateTime;
class TSqlConnection;

// What the History page lists: the period (a choice, or from / to dates),
// fasting results only, and whose results (everyone, a person, no one).
class THistoryFilterBar : public QWidget {
    Q_OBJECT
public:
    enum TPeriodChoice { AllResults, LastThreeMonths, LastTwelveMonths, BetweenDates };

    explicit THistoryFilterBar(QWidget* parent = nullptr);

    THistoryPeriod Period() const;
    bool FastingOnly() const;
    // None: everyone; NotAssignedPatientID: the results of no one.
    std::optional<qint64> ChosenPerson() const;
    void ChoosePerson(std::optional<qint64> person);
    // The chosen person, whose targets the chart draws (the only person
    // when everyone's results are listed and there is one); empty when the
    // results listed are several persons' or no one's.
    TPatient Patient() const;
    // The persons as last read, in the chooser's order.
    const std::vector<TPatient>& Persons() const { return PersonList; }
    // The chooser filled with the persons `connection` holds (none without
    // a connected one), the choice kept while its person is still there.
    void ReadPersons(TSqlConnection* connection);
    // The persons as read again elsewhere (for a menu); the chooser keeps
    // its items until it reads them itself.
    void KeepPersons(std::vector<TPatient> persons);
    // The chart zoomed to a period, which becomes the filter's in whole
    // days; the chart back unzoomed gives the period the zoom replaced.
    void FollowZoom(bool zoomed, const QDateTime& from, const QDateTime& to);

    QComboBox* PeriodBox() const { return cbPeriod; }
    QDateEdit* FromEdit() const { return edtFrom; }
    QDateEdit* ToEdit() const { return edtTo; }
    QCheckBox* FastingBox() const { return chkFastingOnly; }
    QComboBox* PersonBox() const { return cbPerson; }

signals:
    // Another period chosen (the dates follow it).
    void PeriodChanged();
    // The dates edited while they are the period.
    void DatesChanged();
    // The fasting box or the person changed.
    void ChoiceChanged();

private:
    void PeriodChosen();
    // Sets the period's controls without a signal.
    void ShowPeriod(int choice, const QDate& from, const QDate& to);

    // The period chosen before a zoom took it over, to go back to.
    struct TSavedPeriod {
        int Choice = 0;
        QDate From;
        QDate To;
    };
    std::optional<TSavedPeriod> BeforeZoom;
    std::vector<TPatient> PersonList;

    QComboBox* cbPeriod = nullptr;
    QDateEdit* edtFrom = nullptr;
    QDateEdit* edtTo = nullptr;
    QCheckBox* chkFastingOnly = nullptr;
    QComboBox* cbPerson = nullptr;
};
