// The module the dashboard loads to push the stored typing consent once per page.
export { useActivityConsent } from './useActivityConsent'
