/*
 * Gives both placeholder operations the root's answer, DriverUnsupported.
 */
#include "device/drivers/basedriver.h"

int TBaseDriver::Reserved0() { return DriverUnsupported; }

int TBaseDriver::Reserved1() { return DriverUnsupported; }
