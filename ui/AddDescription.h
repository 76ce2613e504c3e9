#pragma once

#include <QWidget>
#include <memory>

namespace Ui {
class AddDescription;
}

// Step 3 of adding a relayer: its description, which may stay empty.
class AddDescription : public QWidget
{
    Q_OBJECT
public:
    explicit AddDescription(QWidget *parent = nullptr);
    ~AddDescription() override;

    void clear();
    QString text() const;

signals:
    void addClicked();
    void closeClicked();
    void backClicked();

private:
    std::unique_ptr<Ui::AddDescription> ui;
};
