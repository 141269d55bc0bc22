// Dialog templates, control ids, bitmaps and icons.
#pragma once
