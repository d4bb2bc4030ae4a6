#pragma once

#include "HistoryRecord.h"

#include <QDialog>
#include <functional>
#include <vector>

class QListWidget;
class QPushButton;
class TPatientDialog;
class TSqlConnection;

// A name cut to `length` characters with an ellipsis, for boxes.
QString ElidedName(const QString& name, int length = 60);

// "People": the persons with New, Edit and Delete. Each change is stored
// at once; Changed() tells the page to read again.
class TPeopleDialog : public QDialog {
    Q_OBJECT
public:
    explicit TPeopleDialog(TSqlConnection& connection, QWidget* parent = nullptr);

    void NewPerson();
    void EditPerson();
    void DeletePerson();
    bool Changed() const { return Edited; }
    // Runs the person editor, modally; tests fill it in and press OK
    // instead.
    std::function<void(TPatientDialog&)> RunEditor;

    QListWidget* lstPersons = nullptr;
    QPushButton* btnNew = nullptr;
    QPushButton* btnEdit = nullptr;
    QPushButton* btnDelete = nullptr;

private:
    void Fill(std::optional<qint64> current);
    void Edit(const TPatient& person);
    std::optional<TPatient> Chosen() const;

    TSqlConnection& Conn;
    std::vector<TPatient> Persons;
    bool Edited = false;
};
