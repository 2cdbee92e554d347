"""A process's memory as the kernel counts it, for the memory benchmarks."""


def memory(pid):
    """Process `pid`'s resident size (VmRSS) and peak (VmHWM), in KiB."""
    values = {}
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            key, _, rest = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                values[key] = int(rest.split()[0])
    return values
