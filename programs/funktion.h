// Declarations shared by the whole program.
#pragma once

#include "datentyp.h"
#include "DOSUtil.h"
#include "fenster.h"
#include "filework.h"
#include "initial.h"
#include "taste.h"
#include "textfile.h"
