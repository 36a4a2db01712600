// The web's C library declares the directory notifier but has none: each call fails as on a
// system without it, and the directory cache then checks every directory by its stamp.
#include <sys/inotify.h>

#include <cerrno>

extern "C" {

int inotify_init1(int) {
    errno = ENOSYS;
    return -1;
}

int inotify_add_watch(int, const char*, uint32_t) {
    errno = ENOSYS;
    return -1;
}

int inotify_rm_watch(int, int) {
    errno = EINVAL;
    return -1;
}

}  // extern "C"
