// The typeface of the gauge titles: "Venus Rising" where it is installed,
// else the wide, bold face shipped in the resources (Ferrite Core DX Black,
// under the SIL Open Font Licence, resources/fonts).
#pragma once

#include <QStringList>

// The families to ask for, in order of preference. The first call registers
// the shipped face with the application's font database.
QStringList GaugeTitleFamilies();
