// The about box: the picture, the version and a link to the product's web page.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);

    // The product's web page.
    static QString WebPage();

    QLabel* Picture;
    QLabel* Version;
    QLabel* lblWebPage;
    QPushButton* OKButton;

    void lblWebPageClick();
};
