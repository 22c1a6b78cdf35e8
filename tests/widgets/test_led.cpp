#include "WidgetTestSupport.h"
