#include "ApplicationEventFactory.h"
