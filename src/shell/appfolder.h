// Where the application keeps its files.
//
// The application folder is VELTRO_HOME when set, else the folder of the
// running program when it is writable (a portable or development install),
// else the user's data folder. Read-only pictures are looked up in
// VELTRO_HOME alone when it is set, else beside the program and in the share
// folders of an install or of the build tree.
#pragma once

#include <QString>

// The application folder, without a trailing separator.
QString AppFolder();

// Full path of the shipped file `name` ("Logo.jpg"), or "" when none exists.
QString FindAppResource(const QString& name);
