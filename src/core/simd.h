// The one spelling of the SSE4.1 function attribute. Base code is compiled for SSE3; a
// function marked TV_SSE41 may use SSE4.1 instructions and is reached only after the
// processor test allowed it.
#pragma once

#define TV_SSE41 __attribute__((target("sse4.1")))
