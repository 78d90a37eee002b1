#!/usr/bin/env python3
"""What the installed program brings besides itself, kept in step with it.

  docs PROGRAM ROOT VERSION      every option --help prints is in the manual
                                 page and the bash completion; --version, the
                                 manual page and debian/changelog name the
                                 build's version
  install BUILD_DIR              cmake --install puts exactly the listed files
                                 under a prefix
  thumbnailer BUILD_DIR ROOT     the installed .thumbnailer run as a file manager
                                 runs it makes the WAD's TITLEPIC thumbnail
  metainfo ROOT VERSION          the AppStream metadata passes appstreamcli
                                 validate and agrees with the desktop entry,
                                 the thumbnailer and the version
  completion ROOT                the bash completion offers the right words
"""
import configparser
import os
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))  # wad_fixtures, png_files, checks
import checks  # noqa: E402,F401  (nothing left running)
from png_files import read_png  # noqa: E402
from wad_fixtures import wad  # noqa: E402

failures = 0


def check(what, ok, detail=''):
    global failures
    if ok:
        print(f'ok: {what}')
    else:
        failures += 1
        print(f'FAILED: {what}' + (f': {detail}' if detail else ''))


def options_in(text):
    """The option names in a text: --long-name and -x, without their values."""
    long_names = set(re.findall(r'(?<![\w-])--[A-Za-z][\w-]*', text))
    short_names = set(re.findall(r'(?<![\w-])-[A-Za-z](?![\w-])', text))
    return long_names | short_names


def mentions(text, option):
    return re.search(r'(?<![\w-])' + re.escape(option) + r'(?![\w-])', text) is not None


def man_text(path):
    """The manual page's source with its escapes for dashes and fonts undone."""
    text = open(path, encoding='utf-8').read()
    text = re.sub(r'\\f(\[[^]]*\]|\(..|.)', '', text)
    return text.replace('\\-', '-').replace('\\&', '').replace('\\c', '')


def docs(program, root, version):
    help_text = subprocess.run([program, '--help'], capture_output=True, text=True, check=True).stdout
    options = options_in(help_text)
    check('--help names options', {'--help', '--version'} <= options, sorted(options))
    man = man_text(os.path.join(root, 'dist', 'ombrelle.1'))
    missing = sorted(o for o in options if not mentions(man, o))
    check('the manual page names every option of --help', not missing, ' '.join(missing))
    completion = open(os.path.join(root, 'dist', 'ombrelle.bash-completion'), encoding='utf-8').read()
    missing = sorted(o for o in options if not mentions(completion, o))
    check('the completion offers every option of --help', not missing, ' '.join(missing))
    # Each option of a few words: the completion offers the words the program takes,
    # as its error for an unknown one lists them.
    script = os.path.join(root, 'dist', 'ombrelle.bash-completion')
    for option in ('--frontend', '--format', '--graphics', '--kind', '--namespace'):
        error = subprocess.run([program, f'{option}=?', 'x.wad'], capture_output=True, text=True).stderr
        listed = re.search(r'\(([^()]*)\) \(try --help\)', error)
        taken = set(re.split(r', | or ', listed.group(1))) if listed else set()
        offered = subprocess.run(['bash', '--norc', '--noprofile', '-c',
                                  f'source "{script}"; _ombrelle_values {option} ""'],
                                 capture_output=True, text=True).stdout.split()
        check(f'the completion of {option} offers the words the program takes', taken and set(offered) == taken,
              f'program: {sorted(taken)}, completion: {sorted(offered)}')

    first_line = subprocess.run([program, '--version'], capture_output=True, text=True,
                                check=True).stdout.splitlines()[0]
    check('--version names the build\'s version', first_line == f'ombrelle {version}', first_line)
    title = re.search(r'^\.TH OMBRELLE 1 \S+ "ombrelle ([^"]+)"', man, re.M)
    check('the manual page is of this version', title is not None and title.group(1) == version,
          title.group(0) if title else 'no .TH line')
    changelog = open(os.path.join(root, 'debian', 'changelog'), encoding='utf-8').readline()
    check('debian/changelog is at this version', changelog.startswith(f'ombrelle ({version})'),
          changelog.strip())


EXPECTED_INSTALL = {
    'bin/ombrelle',
    'share/man/man1/ombrelle.1',
    'share/applications/ombrelle.desktop',
    'share/icons/hicolor/scalable/apps/ombrelle.svg',
    'share/thumbnailers/ombrelle.thumbnailer',
    'share/metainfo/io.github.ombrelle.ombrelle.metainfo.xml',
    'share/bash-completion/completions/ombrelle',
    'share/doc/ombrelle/README.md',
}


def install(build_dir):
    with tempfile.TemporaryDirectory() as prefix:
        result = subprocess.run(['cmake', '--install', build_dir, '--prefix', prefix],
                                capture_output=True, text=True)
        check('cmake --install succeeds', result.returncode == 0, result.stderr)
        found = set()
        for folder, _, files in os.walk(prefix):
            found |= {os.path.relpath(os.path.join(folder, f), prefix) for f in files}
        # The window's module, loaded only when the window is chosen, goes to the program's own library folder.
        expected = set(EXPECTED_INSTALL)
        if os.path.exists(os.path.join(build_dir, 'ombrelle-window.so')):
            expected |= {f for f in found if re.fullmatch(r'lib[^/]*(/[^/]+)?/ombrelle/ombrelle-window\.so', f)} or \
                {'lib/ombrelle/ombrelle-window.so'}
        check('cmake --install puts exactly the listed files under the prefix', found == expected,
              f'missing {sorted(expected - found)}, unexpected {sorted(found - expected)}')
        check('the program is executable', os.access(os.path.join(prefix, 'bin/ombrelle'), os.X_OK))
        modules = sorted(f for f in found if f.endswith('/ombrelle-window.so'))
        if modules:
            window_of_prefix(prefix, modules[0])


def window_of_prefix(prefix, module):
    """The program installed under a prefix other than the configured one opens
    the window with the module of its own prefix, and names every place it
    looked when that module is gone."""
    if shutil.which('Xvfb') is None:
        print('skipped: the window of an install elsewhere (no Xvfb)')
        return
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(['Xvfb', '-displayfd', str(write_fd), '-screen', '0', '640x480x24', '-nolisten', 'tcp',
                             '-noreset'], pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    try:
        with os.fdopen(read_fd) as reported:
            display = ':' + reported.readline().strip()
        env = dict(os.environ, DISPLAY=display, DBUS_SESSION_BUS_ADDRESS='disabled:')
        env.pop('WAYLAND_DISPLAY', None)
        program = os.path.join(prefix, 'bin/ombrelle')

        def run():
            return subprocess.run([program, '--frontend=window', '--keys=Esc', '--no-status'], cwd=prefix, env=env,
                                  stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=20)
        opened = run()
        check('the program installed elsewhere opens its window', opened.returncode == 0,
              f'exit {opened.returncode}: {opened.stderr.strip()}')
        os.rename(os.path.join(prefix, module), os.path.join(prefix, module + '.away'))
        missing = run()
        places = [os.path.join(prefix, 'bin', 'ombrelle-window.so'), os.path.join(prefix, module)]
        check('without its module it fails naming every place it looked',
              missing.returncode == 2 and all(p in missing.stderr for p in places),
              f'exit {missing.returncode}: {missing.stderr.strip()}')
    finally:
        xvfb.kill()
        xvfb.wait()


def desktop_keys(path, group):
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    parser.optionxform = str
    parser.read(path, encoding='utf-8')
    return dict(parser[group]) if parser.has_section(group) else {}


def mime_types(value):
    return {t for t in value.split(';') if t}


def known_mime_types():
    """The types shared-mime-info's packages of this system define."""
    folder = '/usr/share/mime/packages'
    found = set()
    for name in os.listdir(folder) if os.path.isdir(folder) else []:
        if name.endswith('.xml'):
            found |= set(re.findall(r'<mime-type type="([^"]+)"', open(os.path.join(folder, name), encoding='utf-8').read()))
    return found


def title_wad():
    """A WAD whose 320 x 200 TITLEPIC is colour 1 on its left half and 2 on its
    right, beside a larger picture of colour 3; the colours are its PLAYPAL's."""
    def patch(width, height, colour_of_column):
        columns = [bytes([0, height, 0]) + bytes([colour_of_column(x)]) * height + b'\x00\xff' for x in range(width)]
        offsets = [8 + 4 * width + x * (height + 5) for x in range(width)]
        return struct.pack('<HHhh', width, height, 0, 0) + struct.pack(f'<{width}I', *offsets) + b''.join(columns)
    playpal = bytes([0, 0, 0, 250, 10, 20, 30, 240, 40, 90, 90, 90]) + bytes(768 - 12)
    return wad([(b'PLAYPAL', playpal), (b'BIGGER', patch(330, 210, lambda x: 3)),
                (b'TITLEPIC', patch(320, 200, lambda x: 1 if x < 160 else 2))])


def thumbnailer(build_dir, root):
    with tempfile.TemporaryDirectory() as prefix:
        result = subprocess.run(['cmake', '--install', build_dir, '--prefix', prefix], capture_output=True, text=True)
        check('cmake --install succeeds', result.returncode == 0, result.stderr)
        entry = desktop_keys(os.path.join(prefix, 'share/thumbnailers/ombrelle.thumbnailer'), 'Thumbnailer Entry')
        check('the thumbnailer is a [Thumbnailer Entry] with TryExec, Exec and MimeType',
              {'TryExec', 'Exec', 'MimeType'} <= set(entry), entry)
        if not {'TryExec', 'Exec', 'MimeType'} <= set(entry):
            return
        desktop = desktop_keys(os.path.join(root, 'dist', 'ombrelle.desktop'), 'Desktop Entry')
        types = mime_types(entry['MimeType'])
        check('it serves application/x-doom-wad, the desktop entry\'s type, which shared-mime-info knows',
              types == {'application/x-doom-wad'} == mime_types(desktop.get('MimeType', ''))
              and types <= known_mime_types(), (types, desktop.get('MimeType')))
        env = dict(os.environ, PATH=os.path.join(prefix, 'bin') + os.pathsep + os.environ.get('PATH', ''))
        check('its TryExec is the installed program',
              shutil.which(entry['TryExec'], path=env['PATH']) == os.path.join(prefix, 'bin', entry['TryExec']))
        with tempfile.TemporaryDirectory() as folder:
            source = os.path.join(folder, 'my map.wad')
            with open(source, 'wb') as f:
                f.write(title_wad())
            out = os.path.join(folder, 'thumbnail of my map.png')
            # The Exec line as a file manager fills it in: one word per field, whatever its blanks.
            fields = {'%s': '128', '%i': source, '%o': out, '%%': '%'}
            words = [re.sub(r'%[sio%]', lambda m: fields[m.group(0)], word) for word in shlex.split(entry['Exec'])]
            ran = subprocess.run(words, cwd=folder, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                                 text=True, timeout=20)
            check('the thumbnailer runs as a file manager runs it', ran.returncode == 0 and os.path.exists(out),
                  f'{words}: exit {ran.returncode}: {ran.stderr.strip()}')
            if os.path.exists(out):
                width, height, _, pixels = read_png(open(out, 'rb').read())
                left, right = (250, 10, 20, 255), (30, 240, 40, 255)
                check('its PNG is the TITLEPIC, 128 x 80: the size asked for on its longer side, its shape kept',
                      (width, height) == (128, 80) and all(row == [left] * 64 + [right] * 64 for row in pixels),
                      (width, height, pixels[0][62:66] if pixels else None))


def metainfo(root, version):
    folder = os.path.join(root, 'dist')
    names = [n for n in os.listdir(folder) if n.endswith('.metainfo.xml')]
    check('dist/ holds one AppStream file', len(names) == 1, names)
    if len(names) != 1:
        return
    path = os.path.join(folder, names[0])
    if shutil.which('appstreamcli') is None:
        print('skipped: appstreamcli validate (apt-get install appstream)')
    else:
        result = subprocess.run(['appstreamcli', 'validate', '--no-net', '--pedantic', path], capture_output=True,
                                text=True, timeout=60)
        remarks = [line for line in result.stdout.splitlines() if re.match(r'[EWIP]: ', line)]
        check('appstreamcli validate --no-net --pedantic passes it without a remark',
              result.returncode == 0 and not remarks, result.stdout + result.stderr)
    component = ElementTree.parse(path).getroot()
    check('its id names its file', names[0] == component.findtext('id') + '.metainfo.xml', component.findtext('id'))
    launchable = component.findtext("launchable[@type='desktop-id']") or ''
    check('it launches the desktop entry', os.path.exists(os.path.join(folder, launchable)), launchable)
    desktop = desktop_keys(os.path.join(folder, 'ombrelle.desktop'), 'Desktop Entry')
    thumbnails = desktop_keys(os.path.join(folder, 'ombrelle.thumbnailer'), 'Thumbnailer Entry')
    provided = {e.text for e in component.findall('provides/mediatype')}
    check('it provides the MIME types of the desktop entry and the thumbnailer',
          provided == mime_types(desktop.get('MimeType', '')) == mime_types(thumbnails.get('MimeType', '')), provided)
    release = component.find('releases/release')
    check('its latest release is this version', release is not None and release.get('version') == version,
          None if release is None else release.attrib)
    images = [e.text for e in component.findall('screenshots/screenshot/image')]
    check('its screenshots are those of docs/',
          images and all(os.path.exists(os.path.join(root, 'docs', i.rsplit('/', 1)[-1])) for i in images), images)
    licence = open(os.path.join(root, 'LICENSE'), encoding='utf-8').read()
    check('its project licence is that of LICENSE and --version (GPL 2 or later)',
          component.findtext('project_license') == 'GPL-2.0-or-later' and 'Version 2, June 1991' in licence)


# Each case: the words of the command line (the last is completed), whether
# readline splits "--opt=value" at "=", and words the answer must and must
# not hold.
COMPLETION_CASES = [
    (['ombrelle', '--fr'], True, ['--frontend='], []),
    (['ombrelle', '--export'], True, ['--export=', '--export-all'], ['--list']),
    (['ombrelle', '-'], True, ['-o', '-V', '--palette=', '--no-status', '--'], []),
    (['ombrelle', '--frontend', '='], True, ['window', 'terminal', 'headless'], []),
    (['ombrelle', '--format', '=', 'p'], True, ['png'], ['bmp']),
    (['ombrelle', '--graphics=s'], False, ['--graphics=sixel'], ['--graphics=kitty']),
    (['ombrelle', '-f', 'h'], True, ['headless'], ['window']),
    (['ombrelle', '--keys', '=', 'Esc,Pg'], True, ['Esc,PgUp', 'Esc,PgDn'], ['Esc,Home']),
    (['ombrelle', '-o', ''], True, ['dir/'], ['a.WAD', 'notes.txt']),
    (['ombrelle', ''], True, ['a.WAD', 'b.wad', 'dir/', 'mod.pk3', 'c.ZIP', 'd.PK7', 'e.7z', 'f.ipk3', 'g.epk'],
     ['notes.txt']),
    (['ombrelle', '--iwad', '='], True, ['a.WAD'], ['mod.pk3', 'd.PK7']),
    (['ombrelle', '--', '-'], True, ['-odd.wad'], ['--frontend=']),
]


def completion(root):
    script = os.path.abspath(os.path.join(root, 'dist', 'ombrelle.bash-completion'))
    with tempfile.TemporaryDirectory() as folder:
        os.mkdir(os.path.join(folder, 'dir'))
        for name in ('a.WAD', 'b.wad', 'notes.txt', '-odd.wad', 'mod.pk3', 'c.ZIP', 'd.PK7', 'e.7z', 'f.ipk3', 'g.epk'):
            open(os.path.join(folder, name), 'w').close()
        for words, split_at_equals, wanted, unwanted in COMPLETION_CASES:
            # Folders come back without their slash (readline adds it); the
            # cases name them with one.
            program = (f'source "{script}"\n'
                       + ('' if split_at_equals else 'COMP_WORDBREAKS=${COMP_WORDBREAKS//=}\n')
                       + 'COMP_WORDS=(' + ' '.join(f"'{w}'" for w in words) + ')\n'
                       + f'COMP_CWORD={len(words) - 1}\n'
                       + '_ombrelle\n'
                       + 'for w in "${COMPREPLY[@]}"; do [[ -d $w ]] && w=$w/; printf "%s\\n" "$w"; done\n')
            result = subprocess.run(['bash', '--norc', '--noprofile', '-c', program], cwd=folder,
                                    capture_output=True, text=True)
            answer = set(result.stdout.splitlines())
            line = ' '.join(words)
            check(f'completing "{line}"', result.returncode == 0 and set(wanted) <= answer
                  and not (set(unwanted) & answer), f'got {sorted(answer)} {result.stderr.strip()}')


def main():
    mode, arguments = sys.argv[1], sys.argv[2:]
    {'docs': docs, 'install': install, 'thumbnailer': thumbnailer, 'metainfo': metainfo,
     'completion': completion}[mode](*arguments)
    print(f'{failures} failed')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
