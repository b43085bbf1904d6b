#include "device/drivers/basedriver.h"

int TBaseDriver::Reserved0() { return -1; }

int TBaseDriver::Reserved1() { return -1; }
