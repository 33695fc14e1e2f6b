// An import that leads back to its own file, through any number of files of src/: the layer
// table holds the folders apart, this holds the files of one folder apart. Type imports and
// `import()` count too, since a circle of them still ties the files to each other. Tests are not
// followed: nothing of the program imports them.
import fs from 'node:fs'
import path from 'node:path'
import ts from 'typescript'

const scriptBlock = /<script\b[^>]*>([\s\S]*?)<\/script>/g

function isTest(file) {
  return file.split(path.sep).includes('__tests__')
}

function isFile(file) {
  try {
    return fs.statSync(file).isFile()
  } catch {
    return false
  }
}

function resolve(from, spec) {
  if (!spec.startsWith('.')) return null
  const base = path.resolve(path.dirname(from), spec)
  const candidates = [base, `${base}.ts`, path.join(base, 'index.ts')]
  return candidates.find((file) => /\.(ts|vue)$/.test(file) && isFile(file)) ?? null
}

// One read of each file per lint run, renewed when the file changes (an editor keeps the process).
const read = new Map()

function importsOf(file) {
  const mtime = fs.statSync(file, { throwIfNoEntry: false })?.mtimeMs
  const known = read.get(file)
  if (known && known.mtime === mtime) return known.targets
  let targets = []
  if (mtime !== undefined) {
    const text = fs.readFileSync(file, 'utf8')
    const code = file.endsWith('.vue') ? [...text.matchAll(scriptBlock)].map((m) => m[1]) : [text]
    targets = code
      .flatMap((c) => ts.preProcessFile(c, true, true).importedFiles)
      .map((imported) => resolve(file, imported.fileName))
      .filter((target) => target !== null && !isTest(target))
  }
  read.set(file, { mtime, targets })
  return targets
}

/** A way from `start` back to `home`, as the files passed, or null. */
function wayBack(start, home) {
  const seen = new Set()
  const trail = []
  function walk(file) {
    if (file === home) return true
    if (seen.has(file)) return false
    seen.add(file)
    trail.push(file)
    for (const next of importsOf(file)) if (walk(next)) return true
    trail.pop()
    return false
  }
  return walk(start) ? trail : null
}

export default {
  meta: {
    type: 'problem',
    docs: { description: 'Forbids an import that leads back to its own file.' },
    schema: [],
    messages: { circle: 'This import closes a circle: {{circle}}.' },
  },
  create(context) {
    const home = context.filename
    if (isTest(home)) return {}
    const root = context.cwd
    function check(node) {
      const spec = node.source?.value
      if (typeof spec !== 'string') return
      const target = resolve(home, spec)
      if (target === null) return
      const trail = wayBack(target, home)
      if (trail === null) return
      const circle = [home, ...trail, home].map((file) => path.relative(root, file)).join(' -> ')
      context.report({ node, messageId: 'circle', data: { circle } })
    }
    return {
      ImportDeclaration: check,
      ExportNamedDeclaration: check,
      ExportAllDeclaration: check,
      ImportExpression: check,
    }
  },
}
