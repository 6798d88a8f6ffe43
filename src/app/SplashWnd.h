// The splash screen: the product bitmap in a borderless window, centred,
// shown while the program starts. At most one exists at a time.
#pragma once

#include <QPixmap>
#include <QWidget>

class CSplashWnd : public QWidget {
    Q_OBJECT

  public:
    ~CSplashWnd() override;

    static void EnableSplashScreen(bool enable);
    static void ShowSplashScreen(QWidget* parent = nullptr);
    static void HideSplashScreen();
    // The splash currently shown, or null.
    static CSplashWnd* Current() { return c_pSplashWnd; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    explicit CSplashWnd(QWidget* parent);
    bool Create(QWidget* parent);

    QPixmap m_bitmap;
    static CSplashWnd* c_pSplashWnd;
    static bool c_bShowSplashWnd;
};
