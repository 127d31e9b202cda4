// Memory and CPU of a process tree (the browser and its children), read from
// /proc, for the benchmarks.

import { readFileSync, readdirSync } from 'node:fs';

/** PSS in bytes of a process and all its descendants: { total, largest }. */
export function treeMemory(rootPid) {
    const children = new Map();
    for (const name of readdirSync('/proc')) {
        if (!/^\d+$/.test(name))
            continue;
        try {
            const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
            const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
            if (!children.has(ppid))
                children.set(ppid, []);
            children.get(ppid).push(Number(name));
        } catch {
            // gone already
        }
    }
    let total = 0, largest = 0;
    const visit = (pid) => {
        try {
            const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
            const pss = Number(/^Pss:\s+(\d+) kB/m.exec(rollup)?.[1] ?? 0) * 1024;
            total += pss;
            largest = Math.max(largest, pss);
        } catch {
            // gone already
        }
        for (const child of children.get(pid) ?? [])
            visit(child);
    };
    visit(rootPid);
    return { total, largest };
}

/** Milliseconds of CPU (user and system) used by a process tree since this
    was called: a figure less swayed than wall time by what else the machine runs. */
export function cpuCounter(rootPid) {
    const ticksPerSecond = 100;
    const total = () => {
        let ticks = 0;
        for (const name of readdirSync('/proc')) {
            if (!/^\d+$/.test(name))
                continue;
            try {
                const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
                const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
                if (isInTree(Number(name), rootPid))
                    ticks += Number(fields[11]) + Number(fields[12]);
            } catch {
                // gone already
            }
        }
        return ticks;
    };
    const start = total();
    return () => ((total() - start) * 1000) / ticksPerSecond;
}

function isInTree(pid, rootPid) {
    for (let p = pid; p > 1;) {
        if (p === rootPid)
            return true;
        const stat = readFileSync(`/proc/${p}/stat`, 'utf8');
        p = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
    }
    return false;
}

/** Peak memory per phase, sampled in the background. */
export function memorySampler(pid) {
    const peaks = {};
    let phase = 'start';
    const timer = setInterval(() => {
        const now = treeMemory(pid);
        const peak = peaks[phase] ??= { total: 0, largest: 0 };
        peak.total = Math.max(peak.total, now.total);
        peak.largest = Math.max(peak.largest, now.largest);
    }, 250);
    return { peaks, setPhase: (name) => { phase = name; }, stop: () => clearInterval(timer) };
}
