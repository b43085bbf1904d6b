// Where the application keeps its files.
//
// The application folder is VELTRO_HOME when set, else the folder of the
// running program when it is writable (a portable or development install),
// else the user's data folder of "Vantorq Research Inc." / "Veltro". Every
// program decides it here, with or without a QCoreApplication, so the
// desktop application and veltroctl read and write the same Maps/,
// Maps/Backups/ and Logs/ for the same install.
//
// Installed files, the pictures and the help pages (Help/), sit in the
// application folder in a portable install, or in share/veltro of a system
// install (the .deb) and of the build tree; they are looked up in the
// application folder first, then beside the program and in those share
// folders, with or without VELTRO_HOME.
#pragma once

#include <QString>

// The application folder, without a trailing separator.
QString AppFolder();

// Where maps received from or sent to a module are backed up: Maps/Backups
// of the application folder.
QString MapBackupsFolder();

// Where the data logs of live channels are recorded: Logs/ of the
// application folder, beside Maps/.
QString DataLogsFolder();

// Full path of the shipped file `name` ("Logo.jpg"), or "" when none exists.
QString FindAppResource(const QString& name);

// Full path of the help's index.html, or "" when the help is not installed.
QString FindHelpIndex();
