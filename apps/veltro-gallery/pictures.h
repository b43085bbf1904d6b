// The product's own pictures, drawn here and shipped as JPEG files.
#pragma once

#include <QImage>

QImage DrawLogo();
QImage DrawSplash();
