// The Firebird 2.0 adapter: the Interbase adapter under another name.
#pragma once

#include "adapters/InterbaseAdapterU.h"

class TFirebird20Reader : public TInterbaseReader {};
