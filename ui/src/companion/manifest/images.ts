// Nello's images, bundled by the build: every file under layers/, poses/ and sprites/ gets a URL
// of the program's own scheme, addressed by its key ("layers/head.png").
const files = import.meta.glob<string>(
  '../../assets/companion/nello/{layers,poses,sprites}/*.{png,svg}',
  { eager: true, query: '?url', import: 'default' },
)

const PREFIX = '../../assets/companion/nello/'

/** Image key → loadable URL, for every image of the build. */
export const nelloImageUrls: Readonly<Record<string, string>> = Object.freeze(
  Object.fromEntries(
    Object.entries(files).map(([path, url]) => [path.slice(PREFIX.length), url] as const),
  ),
)

/** The URL of an image key, or null when the build has no such image. */
export function imageUrlOf(
  key: string,
  imageUrls: Readonly<Record<string, string>> = nelloImageUrls,
): string | null {
  return Object.hasOwn(imageUrls, key) ? imageUrls[key]! : null
}
