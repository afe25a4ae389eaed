// The VXF readers' error.
#include "formats/vxf/VxfError.h"

namespace kel {

void ThrowVxfError(std::string reason) { throw XVxfRead(std::move(reason)); }

}  // namespace kel
