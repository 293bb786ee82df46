#pragma once
// Running independent pieces of work on several threads, with their results kept in the
// caller's order.

#include <cstddef>
#include <functional>

namespace quorbel_format {

// Calls work(i) once for every i below count, on the calling thread and on at most
// threads - 1 more; which thread runs which index is not fixed, so work must write only to
// the slot of its own index. Returns when every started call has ended. An exception thrown
// by a call stops the handing out of further indices and is thrown again on the calling
// thread once every thread has ended (the first one caught; later ones are dropped). A thread
// that cannot be started leaves its share to the others. The started threads report program
// faults as the calling thread does (silenced or not).
void for_each_index(std::size_t count, std::size_t threads, const std::function<void(std::size_t)>& work);

// The threads the machine can run at once (at least 1): the default of a caller that has no
// count of its own (the reader's anchor index asks it for its default).
[[nodiscard]] std::size_t available_threads();

}  // namespace quorbel_format
