// String-table ids (100-130).
#pragma once
