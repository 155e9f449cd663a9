// Gxpp.hh: every header of the C++ bindings.
#pragma once

#include "Cell.hh"           // for Cell
#include "CellStyle.hh"      // for CellStyle
#include "Exceptions.hh"     // for init_error, invalid_state_error, invalid_argument
#include "FDPlane.hh"        // for FDPlane
#include "GXAlign.hh"        // for GXAlign
#include "Glyphane.hh"       // for Glyphane
#include "Key.hh"            // for GXKey
#include "Menu.hh"           // for Menu
#include "MultiSelector.hh"  // for MultiSelector
#include "Palette.hh"        // for Palette
#include "Plane.hh"          // for Plane
#include "Reel.hh"           // for GxReel
#include "Root.hh"           // for Root
#include "Selector.hh"       // for Selector
#include "Subproc.hh"        // for Subproc
#include "Tablet.hh"         // for GxTablet
#include "Utilities.hh"      // for Utilities
#include "Widget.hh"         // for Widget
