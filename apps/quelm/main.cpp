// The master-data server. Until the hidden service window exists, the program
// shows a small panel that says so; with "/M" it will become the test panel.
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget w;
  w.setWindowTitle(QStringLiteral("tarvo Stammdaten"));
  auto* layout = new QVBoxLayout(&w);
  layout->addWidget(new QLabel(QStringLiteral("QUELM – der Stammdaten-Dienst startet noch nicht.")));
  w.show();
  return app.exec();
}
