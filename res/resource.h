// Resource identifiers shared by setup.rc and the code.
#pragma once
