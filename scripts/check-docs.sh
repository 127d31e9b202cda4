#!/usr/bin/env bash
# Checks the links of README.md and docs/**/*.md: every relative link and image
# must point at a file or folder that exists, and every #anchor at a heading of
# the Markdown file it names (headings turned into anchors as GitHub does).
# Links to other sites are not followed. Prints one line per broken link and
# exits 1 when there is any.
#
# Usage: scripts/check-docs.sh [ROOT]   (default: this repository)
set -euo pipefail
root="$(cd "${1:-$(dirname "$0")/..}" && pwd)"
cd "$root"

[ -f README.md ] || { echo "check-docs: no README.md in $root" >&2; exit 2; }
files=(README.md)
if [ -d docs ]; then
    while IFS= read -r -d '' file; do files+=("$file"); done < <(find docs -name '*.md' -print0 | sort -z)
fi

# Perl is part of every Debian system; Python is not.
exec perl -CSD -Mutf8 -we '
use strict;

# The anchors of a Markdown file: its headings as GitHub names them (lower case,
# punctuation dropped, spaces as hyphens, repeats numbered) and any <a id/name>.
my %anchorsOf;
sub anchors {
    my ($path) = @_;
    return $anchorsOf{$path} if $anchorsOf{$path};
    my (%anchors, %seen);
    open(my $in, "<", $path) or return $anchorsOf{$path} = {};
    my $fence = "";
    while (my $line = <$in>) {
        if ($line =~ /^\s*(```|~~~)/) { $fence = $fence ? "" : $1; next; }
        next if $fence;
        $anchors{$1} = 1 while $line =~ /<a\s+(?:id|name)="([^"]+)"/g;
        next unless $line =~ /^\s{0,3}#{1,6}\s+(.*?)\s*#*\s*$/;
        my $text = $1;
        $text =~ s/!?\[([^\]]*)\]\([^)]*\)/$1/g;
        my $slug = lc $text;
        $slug =~ s/[^\p{L}\p{M}\p{N}\p{Pc}\- ]//g;
        $slug =~ s/ /-/g;
        my $unique = $seen{$slug}++ ? "$slug-" . ($seen{$slug} - 1) : $slug;
        $anchors{$unique} = 1;
    }
    return $anchorsOf{$path} = \%anchors;
}

sub decoded { my ($s) = @_; $s =~ s/%([0-9A-Fa-f]{2})/chr(hex($1))/ge; return $s; }

my $broken = 0;
sub report { my ($where, $target, $why) = @_; print "$where: $target: $why\n"; $broken++; }

for my $file (@ARGV) {
    open(my $in, "<", $file) or die "check-docs: cannot read $file: $!\n";
    (my $folder = $file) =~ s{[^/]*$}{};
    my $fence = "";
    while (my $line = <$in>) {
        if ($line =~ /^\s*(```|~~~)/) { $fence = $fence ? "" : $1; next; }
        next if $fence;
        $line =~ s/(`+).*?\1//g;    # code spans hold no links
        my @targets;
        push @targets, $1 while $line =~ /\]\(\s*<?([^()\s<>]+)>?(?:\s+"[^"]*")?\s*\)/g;
        push @targets, $1 if $line =~ /^\s{0,3}\[[^\]]+\]:\s*<?(\S+?)>?\s*$/;
        for my $target (@targets) {
            next if $target =~ m{^([a-zA-Z][a-zA-Z0-9+.-]*:|//)};
            my ($path, $anchor) = $target =~ /^([^#]*)(?:#(.*))?$/;
            $path = decoded($path);
            my $resolved = $path eq "" ? $file : $path =~ m{^/} ? substr($path, 1) : "$folder$path";
            my $where = "$file:$.";
            if (! -e $resolved) { report($where, $target, "no such file"); next; }
            next unless defined $anchor && $anchor ne "" && $resolved =~ /\.md$/ && -f $resolved;
            report($where, $target, "no heading for #$anchor in $resolved")
                unless anchors($resolved)->{lc decoded($anchor)};
        }
    }
    close $in;
}
exit($broken ? 1 : 0);
' "${files[@]}"
