// veltro-gallery: every display component of the application with sample
// data, to look at them.
//
//   veltro-gallery                      the live gallery window
//   veltro-gallery --dialog NAME        one tool dialog on a simulated module
//   veltro-gallery --screenshots DIR    PNG screenshots, made offscreen
//   veltro-gallery --make-pictures DIR  draw Logo.jpg and Splash.jpg
//   veltro-gallery --workspace          the workspace panes on the example map
//                                       and a simulated module (with
//                                       --screenshots: workspace, heat map and
//                                       compare pictures)
//   veltro-gallery --log                a data log played over the example map,
//                                       its statistics and suggestions
#include "gallerywindow.h"
#include "logwindow.h"
#include "mapdialogs.h"
#include "pictures.h"
#include "simdialogs.h"
#include "workspacewindow.h"

#include "components/stringgridpanel.h"
#include "dialogs/aboutform.h"
#include "dialogs/environmentoptionsform.h"
#include "dialogs/msgform.h"
#include "dialogs/splashform.h"
#include "shell/widgets/core.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QTextStream>

#include <cstdio>

namespace {

// Shows the widget and spins the event loop three times, so pending layout and paint events run
// before grab renders it. The name is used as given, so callers include the .png extension, unlike
// SaveScreenshot, which appends it.
bool Save(QWidget& widget, const QDir& dir, const QString& name) {
  widget.show();
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  const QString path = dir.filePath(name);
  if (!widget.grab().save(path, "PNG")) {
    std::fprintf(stderr, "%s: cannot write the screenshot\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

// Creates the folder and any missing parents first, and returns 1 if that fails. After that every
// picture is still tried when an earlier one failed, and ok &= makes the result 1 if any of them
// failed.
int Screenshots(const QString& folder) {
  QDir dir(folder);
  if (!dir.mkpath(QStringLiteral("."))) {
    std::fprintf(stderr, "%s: cannot create the folder\n", qPrintable(folder));
    return 1;
  }
  bool ok = true;

  TGaugeRow gauges;
  gauges.resize(1180, 110);
  // A fixed tick makes the gauge picture the same on every run.
  gauges.Show(23);
  ok &= Save(gauges, dir, QStringLiteral("gauges.png"));

  TGridDemo grid;
  grid.resize(940, 360);
  // Feeds ticks 0 to 29 in turn, so the trace gets thirty positions before the grab rather than
  // one.
  for (int t = 0; t < 30; ++t) grid.Show(t);
  ok &= Save(grid, dir, QStringLiteral("grid.png"));

  TIndicatorDemo indicators;
  indicators.resize(392, 112);
  indicators.Show(12);
  ok &= Save(indicators, dir, QStringLiteral("indicators.png"));

  TFormSplash splash;
  ok &= Save(splash, dir, QStringLiteral("splash.png"));

  TFormAbout about(nullptr);
  ok &= Save(about, dir, QStringLiteral("about.png"));

  TFormMsg progress;
  progress.SetMessage(QStringLiteral("Reading Table 5 of 12"));
  progress.SetProgress(42);
  ok &= Save(progress, dir, QStringLiteral("progress.png"));

  TFormEnvironmentOptions options(nullptr);
  ok &= Save(options, dir, QStringLiteral("environmentoptions.png"));

  // Both helpers take the folder path and write their own files into it.
  ok &= DialogScreenshots(folder);
  ok &= MapDialogScreenshots(folder);
  return ok ? 0 : 1;
}

// Checks the name before connecting and lists the valid names when it is unknown. A module that
// will not connect also gives 1. The result of Execute is not used, and 0 is returned once it
// comes back.
int OpenDialog(const QString& name) {
  if (!DialogNames().contains(name)) {
    std::fprintf(stderr, "unknown dialog '%s'; one of: %s\n", qPrintable(name),
                 qPrintable(DialogNames().join(QStringLiteral(", "))));
    return 1;
  }
  TSimulatedModule module;
  if (!module.Connect()) {
    std::fprintf(stderr, "the simulated module could not be reached\n");
    return 1;
  }
  MakeDialog(name, module)->Execute();
  return 0;
}

int MakePictures(const QString& folder) {
  const QDir dir(folder);
  // Both pictures are JPEG at quality 92. Because of &&, the splash is neither drawn nor saved
  // once the logo fails. Unlike Screenshots, this does not create the folder.
  const bool ok = DrawLogo().save(dir.filePath(QStringLiteral("Logo.jpg")), "JPG", 92) &&
                  DrawSplash().save(dir.filePath(QStringLiteral("Splash.jpg")), "JPG", 92);
  if (!ok) std::fprintf(stderr, "%s: cannot write the pictures\n", qPrintable(folder));
  return ok ? 0 : 1;
}

}  // namespace

// Options are tested in a fixed order: the first of --make-pictures, --workspace, --log,
// --screenshots and --dialog that is set wins, and the rest are ignored. --screenshots only turns
// --workspace and --log into screenshot runs instead of running alone.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Every display component of Veltro with sample data."));
  parser.addHelpOption();
  const QCommandLineOption screenshots(QStringLiteral("screenshots"), QStringLiteral("Write PNG screenshots to DIR."),
                                       QStringLiteral("DIR"));
  const QCommandLineOption pictures(QStringLiteral("make-pictures"),
                                    QStringLiteral("Draw Logo.jpg and Splash.jpg into DIR."), QStringLiteral("DIR"));
  const QCommandLineOption dialog(
      QStringLiteral("dialog"),
      QStringLiteral("Open one tool dialog on a simulated module: ") + DialogNames().join(QStringLiteral(", ")) +
          QStringLiteral("."),
      QStringLiteral("NAME"));
  const QCommandLineOption workspace(
      QStringLiteral("workspace"),
      QStringLiteral("Show the workspace panes on the example map and a simulated module; with "
                     "--screenshots, write workspace.png, heatmap.png and compare.png there."));
  parser.addOption(screenshots);
  parser.addOption(pictures);
  parser.addOption(dialog);
  const QCommandLineOption log(QStringLiteral("log"),
                               QStringLiteral("Play a data log over the example map with its statistics and suggestions; "
                                              "with --screenshots, write log-statistics.png and log-suggestions.png there."));
  parser.addOption(workspace);
  parser.addOption(log);
  // QCommandLineParser::process ends the program itself on --help or on an option it does not
  // know.
  parser.process(app);

  if (parser.isSet(pictures)) return MakePictures(parser.value(pictures));
  // Created after the --make-pictures check, so drawing pictures runs without a TCore. Every other
  // path runs with this one object alive for the rest of main.
  TCore core;
  if (parser.isSet(workspace)) {
    // VELTRO_EXAMPLE_MAP sits inside QStringLiteral, so it must expand to a string literal at
    // build time.
    return RunWorkspace(QStringLiteral(VELTRO_EXAMPLE_MAP),
                        parser.isSet(screenshots) ? parser.value(screenshots) : QString());
  }
  if (parser.isSet(log))
    return RunLogWindow(QStringLiteral(VELTRO_EXAMPLE_MAP), parser.isSet(screenshots) ? parser.value(screenshots) : QString());
  if (parser.isSet(screenshots)) return Screenshots(parser.value(screenshots));
  if (parser.isSet(dialog)) return OpenDialog(parser.value(dialog));
  TGalleryWindow window;
  window.show();
  return app.exec();
}
