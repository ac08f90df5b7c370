#include "app/comment_flow.h"

namespace quillo {
int main(int, char*[]) { return 0; }
}  // namespace quillo
