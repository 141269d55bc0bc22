// Resource identifiers shared by the .rc files and the code.
#pragma once

#include "string_ids.h"
#include "dialog_ids.h"
#include "word_ids.h"
